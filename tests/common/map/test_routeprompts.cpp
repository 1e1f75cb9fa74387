// Word choices and sentences of spoken guidance.
#include "common/map/xr_routelayer_prompts.h"
#include "common/misc/xr_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Directive = XrRouteInstructions::XrRouteDirective;

using namespace xr_prompts;

namespace {

// Checks the spoken guidance builders against tables of inputs and expected prompt names.
// Directives are packed from plain numbers, handed to a builder that appends to a prompt list, and
// the list is flattened into one line of text, so an expected value reads like the sentence a
// driver hears. The tests climb from single words to whole sentences, then cover weighted choice,
// arrival names and the lead-in decision. Prompt state is built anew for each table row; the
// U-turn test instead carries one state through several calls, because what it checks is the
// memory between them. A null prompt is shown as "-", which keeps it apart from an empty sentence.
std::string narrow(const TCHAR* w)
{
    return w == nullptr ? "-" : xr_utf8(w);
}

// Turns a list into the text that the tables compare: an empty list gives "", and "300.wav"
// followed by "left.wav" gives "300 left". Four characters are cut from the end of each name
// without looking at them, so names need an extension of exactly that length.
std::string join(const XrPromptList& list)
{
    std::string out;
    for (int i = 0; i < list.get_num_items(); ++i) {
        if (!out.empty())
            out += ' ';
        std::string n = narrow(list.get_item_ptr(i)->c_str());
        out += n.substr(0, n.size() - 4); // without ".wav"
    }
    return out;
}

// A directive: code, word 2, word 3, words 4 and 5, word 8 (L), word 9 (A),
// flag byte.
Directive dir(int code, int w2 = 0, int w3 = 0, int w4 = 0, int w5 = 0, int l = 0, int a = 0, int flag = 0)
{
    Directive d;
    // The casts let callers pass negative numbers: -1 is stored as 0xFFFFFFFF, which the approach
    // word table relies on for its word 2 case.
    d.words[Directive::W_CODE] = static_cast<std::uint32_t>(code);
    d.words[Directive::W_TURN_DATA] = static_cast<std::uint32_t>(w2);
    d.words[Directive::W_EXIT_GID] = static_cast<std::uint32_t>(w3);
    d.words[Directive::W_PREV_DISTANCE] = static_cast<std::uint32_t>(w4);
    d.words[Directive::W_DISTANCE] = static_cast<std::uint32_t>(w5);
    d.words[Directive::W_JUNCTION_DISTANCE] = static_cast<std::uint32_t>(l);
    d.words[Directive::W_AFTER_DISTANCE] = static_cast<std::uint32_t>(a);
    d.words[Directive::W_CLOSE_FLAG] = static_cast<std::uint32_t>(flag);
    return d;
}

// One row of the distance phrase table. The rows use aggregate initialisation, so the order of the
// five flags must stay the same as in the call that reads them. The spoken distance is not stored,
// as it is derived from units and m.
struct PhraseCase {
    int units;
    int m;
    bool quiet100, quiet350, first, has700, has700y;
    const char* want;
};

TEST(RoutePrompts, DistancePhraseTables)
{
    // The quiet flags move the point where speech begins: 50 m with neither, 100 m with the first,
    // 350 m with both. The 700 flags matter only in the first announcement rows, and each unit
    // system looks at its own one: at 600 m, metric needs has700 and yards needs has700y, and the
    // other flag alone gives "prepare". Rows in pairs such as 699 and 700 pin a bound from both
    // sides, so a change from "less than" to "at most" shows up.
    const PhraseCase cases[] = {
        // Quiet ranges.
        {UNITS_METRIC, 49, false, false, false, false, false, "-"},
        {UNITS_METRIC, 50, false, false, false, false, false, "100.wav"},
        {UNITS_METRIC, 99, true, false, false, false, false, "-"},
        {UNITS_METRIC, 100, true, false, false, false, false, "100.wav"},
        {UNITS_METRIC, 349, true, true, false, false, false, "-"},
        {UNITS_METRIC, 350, true, true, false, false, false, "400.wav"},
        // Metric, regular table: every bound.
        {UNITS_METRIC, 149, true, false, false, false, false, "100.wav"},
        {UNITS_METRIC, 150, true, false, false, false, false, "200.wav"},
        {UNITS_METRIC, 250, true, false, false, false, false, "300.wav"},
        {UNITS_METRIC, 449, true, false, false, false, false, "400.wav"},
        {UNITS_METRIC, 699, true, false, false, false, false, "500.wav"},
        {UNITS_METRIC, 700, true, false, false, false, false, "1km.wav"},
        {UNITS_METRIC, 1499, true, false, false, false, false, "1km.wav"},
        {UNITS_METRIC, 1500, true, false, false, false, false, "2km.wav"},
        {UNITS_METRIC, 2399, true, false, false, false, false, "2km.wav"},
        {UNITS_METRIC, 2400, true, false, false, false, false, "prepare.wav"},
        // Metric, first announcement.
        {UNITS_METRIC, 549, true, false, true, true, false, "500.wav"},
        {UNITS_METRIC, 600, true, false, true, true, false, "700.wav"},
        {UNITS_METRIC, 600, true, false, true, false, true, "prepare.wav"},
        {UNITS_METRIC, 849, true, false, true, true, false, "700.wav"},
        {UNITS_METRIC, 850, true, false, true, true, false, "1km.wav"},
        // Yards (u compared): 600 m = 656 yd, 900 m = 984 yd, 2200 m = 2406 yd.
        {UNITS_YARDS, 100, true, false, false, false, false, "100y.wav"},
        {UNITS_YARDS, 600, true, false, false, false, false, "500y.wav"},
        {UNITS_YARDS, 900, true, false, false, false, false, "1ky.wav"},
        {UNITS_YARDS, 2000, true, false, false, false, false, "1mile.wav"},
        {UNITS_YARDS, 2200, true, false, false, false, false, "prepare.wav"},
        {UNITS_YARDS, 600, true, false, true, false, true, "700y.wav"},
        {UNITS_YARDS, 600, true, false, true, true, false, "prepare.wav"},
        // Miles: 480 m = 525 yd; 560 m = 612 yd; 700 m = 766 yd; 1000 m = 1094 yd.
        {UNITS_MILES, 200, true, false, false, false, false, "01mile.wav"},
        {UNITS_MILES, 300, true, false, false, false, false, "02mile.wav"},
        {UNITS_MILES, 400, true, false, false, false, false, "qmile.wav"},
        {UNITS_MILES, 480, true, false, false, false, false, "04mile.wav"},
        {UNITS_MILES, 1000, true, false, false, false, false, "hmile.wav"},
        {UNITS_MILES, 480, true, false, true, false, false, "04mile.wav"},
        {UNITS_MILES, 560, true, false, true, true, true, "prepare.wav"},
        {UNITS_MILES, 700, true, false, true, true, true, "prepare.wav"},
        {UNITS_MILES, 1000, true, false, true, true, true, "hmile.wav"},
        // Any other unit code counts as miles.
        {7, 480, true, false, false, false, false, "04mile.wav"},
    };
    for (const auto& c : cases) {
        // Outside metric the table is picked by the converted number. 2200 m is still "2km" range
        // in metres, but as 2406 yards it has passed the last yard entry and becomes "prepare".
        const int u = spoken_distance(c.units, c.m);
        // Going through narrow makes this a comparison of text instead of pointers, and lets a
        // null result be matched as "-".
        EXPECT_EQ(narrow(distance_phrase(c.units, c.m, u, c.quiet100, c.quiet350, c.first, c.has700, c.has700y)),
                  c.want)
            << "units " << c.units << " m " << c.m << " first " << c.first;
    }
}

TEST(RoutePrompts, SpokenDistanceIsYardsOutsideMetric)
{
    EXPECT_EQ(spoken_distance(UNITS_METRIC, 480), 480);
    // The conversion rounds to the nearest yard: 480 m is about 524.9 yards and has to come out as
    // 525, where truncation would give 524.
    EXPECT_EQ(spoken_distance(UNITS_YARDS, 480), 525);
    EXPECT_EQ(spoken_distance(UNITS_MILES, 480), 525);
    EXPECT_EQ(to_yards(0), 0);
}

TEST(RoutePrompts, ApproachWords)
{
    struct Case {
        Directive d;
        int m;
        bool after_allowed;
        int speed;
        bool approach;
        const char* want;
    };
    // The rows also fix which rule wins. "end" beats the distance, so 2000 m says "end" and not
    // "2km", and the flag byte beats "next". In the margin rows L is 40: at speed 10 the sum is
    // 50, below 65, so "after" is said; at speed 11 it is 70 and the rule fails. Speed 20 against
    // 21 gives 70 and 90 against 85 m. The failing rows expect "-" because the fallback phrase is
    // silent below 100 m.
    const Case cases[] = {
        // Approach words off: the distance phrase.
        {dir(3, 0, 1, 0, 100), 300, true, 10, false, "300.wav"},
        // Word 3 is 1: "end" when words 5 - 4 exceed 29, else the phrase.
        {dir(3, 0, 1, 100, 130), 300, true, 10, true, "end.wav"},
        {dir(3, 0, 1, 100, 129), 300, true, 10, true, "300.wav"},
        {dir(3, 0, 1, 100, 130), 2000, true, 10, true, "end.wav"},
        // Flag byte with L <= m: the phrase, even where "next" would apply.
        {dir(3, 0, 0, 0, 0, 300, 0, 1), 300, true, 10, true, "300.wav"},
        // "after": A >= m, L + margin < m, L <= 49.
        {dir(3, 0, 0, 0, 0, 40, 400), 300, true, 10, true, "after.wav"},
        {dir(3, 0, 0, 0, 0, 40, 400), 300, false, 10, true, "300.wav"},
        {dir(3, 0, 0, 0, 0, 40, 299), 300, true, 10, true, "300.wav"},
        // Margin 10 / 30 / 50 by speed: L = 40.
        {dir(3, 0, 0, 0, 0, 40, 400), 65, true, 10, true, "after.wav"},
        {dir(3, 0, 0, 0, 0, 40, 400), 65, true, 11, true, "-"},
        {dir(3, 0, 0, 0, 0, 40, 400), 85, true, 20, true, "after.wav"},
        {dir(3, 0, 0, 0, 0, 40, 400), 85, true, 21, true, "-"},
        // "next": L >= m and word 2 is 0 or -1.
        {dir(3, 0, 0, 0, 0, 300), 300, true, 10, true, "next.wav"},
        {dir(3, -1, 0, 0, 0, 300), 300, true, 10, true, "next.wav"},
        {dir(3, 1, 0, 0, 0, 300), 300, true, 10, true, "300.wav"},
        {dir(3, 0, 0, 0, 0, 299), 300, true, 10, true, "300.wav"},
    };
    for (const auto& c : cases) {
        // The distance is passed twice, as metres and as spoken distance, which are the same
        // number in metric.
        EXPECT_EQ(narrow(approach_phrase(UNITS_METRIC, c.d, c.m, c.m, false, c.after_allowed, c.speed, c.approach)),
                  c.want)
            << "m " << c.m << " speed " << c.speed << " L " << junction_distance(c.d);
    }
}

TEST(RoutePrompts, LaneWords)
{
    // Codes 14 and 19 sit just outside the range that has a word and must give null. Codes 19 and
    // 20 still name a lane in the distance sentences, so that wording can't come from a plain
    // lookup of their code here.
    const struct {
        int code;
        const char* want;
    } cases[] = {{14, "-"}, {15, "llane.wav"}, {16, "rlane.wav"}, {17, "keepl.wav"}, {18, "keepr.wav"}, {19, "-"}};
    for (const auto& c : cases)
        EXPECT_EQ(narrow(lane_word(c.code)), c.want) << c.code;
}

TEST(RoutePrompts, PromptUnitsFollowTheVoiceSet)
{
    // A metric request stays metric even when all the voice set flags are on.
    EXPECT_EQ(detect_units(0, true, true, true), UNITS_METRIC);
    // With all three flags off the requested code comes back unchanged. This differs from the last
    // case below, where the first flag is on and the missing imperial prompts force metric.
    EXPECT_EQ(detect_units(1, false, false, false), 1);
    EXPECT_EQ(detect_units(2, false, false, false), 2);
    EXPECT_EQ(detect_units(1, true, true, true), UNITS_MILES);
    EXPECT_EQ(detect_units(2, true, false, true), UNITS_YARDS); // "100y" without "01mile": yards
    EXPECT_EQ(detect_units(2, true, false, false), UNITS_METRIC); // no imperial prompts: metres
}

TEST(RoutePrompts, TurnSentences)
{
    struct Case {
        Directive d;
        bool first;
        bool has_herel2;
        const char* want;
    };
    // Word 2 picks the variant of a turn: 1 gives "left2" and 2 gives "left3". For a roundabout it
    // counts exits from zero, so 2 is spoken as "3e". The row with 8 | (90 << 16) shows that the
    // upper half of the word must not disturb the exit number: it still says "9e". A count of 9
    // has no prompt and falls back to "prepare tc".
    const Case cases[] = {
        {dir(1), true, false, ""},
        {dir(1), false, false, "course"},
        {dir(3), true, false, "herel"},
        {dir(19), true, false, "herel"},
        {dir(5), true, false, "herer"},
        {dir(2), true, true, "sleft"},
        {dir(4), true, true, "sright"},
        {dir(3, 1), true, true, "left2"},
        {dir(3, 2), true, true, "left3"},
        {dir(5, 1), true, false, "right2"},
        {dir(20, 2), true, false, "right3"},
        {dir(6), true, false, "uturn"},
        {dir(8), true, false, "exitl"},
        {dir(10), true, false, "exitl"},
        {dir(9), true, false, "exitr"},
        {dir(11), true, false, "exitr"},
        {dir(13, 0), true, false, "tc 1e"},
        {dir(13, 2), true, false, "tc 3e"},
        {dir(13, 8 | (90 << 16)), true, false, "tc 9e"},
        {dir(13, 9), true, false, "prepare tc"},
        {dir(14), true, false, "tcexit"},
        {dir(15), true, false, "llane"},
        {dir(18), true, false, "keepr"},
        {dir(7), true, false, ""},
        {dir(12), true, false, ""},
    };
    for (const auto& c : cases) {
        // A new state for each row keeps flags set by one directive from changing the sentence of
        // the next.
        XrPromptState s;
        s.has_herel2 = c.has_herel2;
        XrPromptList list;
        build_turn_prompt(c.d, list, c.first, true, s);
        EXPECT_EQ(join(list), c.want) << "code " << code_of(c.d);
    }
}

TEST(RoutePrompts, TurnVariantsNeedTheVoiceSetAndPermission)
{
    // Weights 4000, 1000, 4000, 1000: tick % 10000 picks.
    const struct {
        // Both this flag and allow must be on for a variant. The last two rows use tick 4500,
        // which would pick "herel2", and turn off one flag each.
        bool has_herel2;
        bool allow;
        std::uint32_t tick;
        const char* want;
    } cases[] = {
        {true, true, 0, "herel"},        {true, true, 3999, "herel"},    {true, true, 4000, "herel2"},
        {true, true, 4999, "herel2"},    {true, true, 5000, "herel"},    {true, true, 9000, "herel3"},
        {true, true, 19999, "herel3"},   {false, true, 4500, "herel"},   {true, false, 4500, "herel"},
    };
    // The running totals are 4000, 5000, 9000 and 10000. Plain "herel" owns the first and the
    // third band, "herel2" has 4000 to 4999 and "herel3" has 9000 to 9999. Tick 19999 leaves 9999
    // and so lands in the last band.
    for (const auto& c : cases) {
        XrPromptState s;
        s.has_herel2 = c.has_herel2;
        s.tick = c.tick;
        XrPromptList list;
        build_turn_prompt(dir(3), list, true, c.allow, s);
        EXPECT_EQ(join(list), c.want) << c.tick;
    }
}

TEST(RoutePrompts, UturnIsNotRepeatedRightAfterItsAnnouncement)
{
    // This one state has to pass through all three calls in this order, since each result depends
    // on what the call before left in it.
    XrPromptState s;
    XrPromptList far;
    build_distance_prompt(dir(6), far, 300, true, false, true, s);
    // The U-turn is announced without a distance, although 300 m would have a phrase.
    EXPECT_EQ(join(far), "uturn");
    EXPECT_TRUE(s.uturn_announced);
    XrPromptList at;
    build_turn_prompt(dir(6), at, true, true, s);
    // The flag silences this call and is cleared by it, so it holds back one sentence only; the
    // third call speaks again.
    EXPECT_EQ(join(at), "");
    EXPECT_FALSE(s.uturn_announced);
    XrPromptList again;
    build_turn_prompt(dir(6), again, true, true, s);
    EXPECT_EQ(join(again), "uturn");
}

TEST(RoutePrompts, DistanceSentences)
{
    struct Case {
        int units;
        Directive d;
        int dist;
        // When true, a turn without a distance phrase is dropped altogether; when false, the bare
        // turn word is said. At 40 m this is the difference between "" and "left".
        bool only_with_distance;
        bool quiet350;
        const char* want;
    };
    // Motorway exits have bounds of their own: at 700 m an exit says "500" where a plain turn
    // would say "1km". Lane rows compare L with the distance: L 100 at 300 m gives "300 llane",
    // while L 400 at 300 m gives "keepl" with no distance and no "next". Codes 19 and 20 add the
    // turn after the lane, but at 150 m code 20 keeps only "200 rlane".
    const Case cases[] = {
        // Keep: only where a side road lies before the instruction.
        {UNITS_METRIC, dir(1, 0, 0, 0, 0, 100), 300, true, false, "300 course"},
        {UNITS_METRIC, dir(1, 0, 0, 0, 0, 300), 300, true, false, ""},
        // Turns.
        {UNITS_METRIC, dir(3), 300, true, false, "300 left"},
        {UNITS_METRIC, dir(2), 300, true, false, "300 sleft"},
        {UNITS_METRIC, dir(5), 1000, true, false, "1km right"},
        {UNITS_METRIC, dir(4, 1), 200, true, false, "200 right2"},
        {UNITS_METRIC, dir(3), 40, true, false, ""},
        {UNITS_METRIC, dir(3), 40, false, false, "left"},
        {UNITS_METRIC, dir(3), 300, true, true, ""},
        {UNITS_METRIC, dir(3, 0, 0, 0, 0, 300), 250, true, false, "next left"},
        // Motorway exits by unit system: 600 yd = 549 m, 1600 m.
        {UNITS_METRIC, dir(9), 1600, true, false, "2km exitr"},
        {UNITS_METRIC, dir(8), 449, true, false, "400 exitl"},
        {UNITS_METRIC, dir(8), 700, true, false, "500 exitl"},
        {UNITS_METRIC, dir(8), 1000, true, false, "1km exitl"},
        {UNITS_YARDS, dir(9), 549, true, false, "500y exitr"},
        {UNITS_YARDS, dir(9), 1500, true, false, "1mile exitr"},
        {UNITS_MILES, dir(9), 400, true, false, "qmile exitr"},
        {UNITS_MILES, dir(9), 560, true, false, "04mile exitr"},
        {UNITS_MILES, dir(9), 1000, true, false, "hmile exitr"},
        {UNITS_MILES, dir(9), 1400, true, false, "1mile exitr"},
        // Ramps: no approach words, no quiet below 350.
        {UNITS_METRIC, dir(10), 300, true, true, "300 exitl"},
        {UNITS_METRIC, dir(11), 60, true, false, ""},
        {UNITS_METRIC, dir(11), 60, false, false, "exitr"},
        // Lanes.
        {UNITS_METRIC, dir(15, 0, 0, 0, 0, 100), 300, true, false, "300 llane"},
        {UNITS_METRIC, dir(17, 0, 0, 0, 0, 400), 300, true, false, "keepl"},
        {UNITS_METRIC, dir(18, 0, 0, 0, 0, 600), 550, true, false, "500 keepr"},
        {UNITS_METRIC, dir(16, 0, 0, 0, 0, 600), 300, false, false, "300 rlane"},
        {UNITS_METRIC, dir(19, 0, 0, 0, 0, 100), 300, true, false, "300 llane then left"},
        {UNITS_METRIC, dir(20, 0, 0, 0, 0, 100), 150, true, false, "200 rlane"},
        {UNITS_METRIC, dir(20, 0, 0, 0, 0, 400), 300, true, false, "rlane then right"},
        // Nothing to say before these.
        {UNITS_METRIC, dir(7), 300, true, false, ""},
        {UNITS_METRIC, dir(13, 2), 300, true, false, ""},
        {UNITS_METRIC, dir(14), 300, true, false, ""},
    };
    for (const auto& c : cases) {
        XrPromptState s;
        s.units = c.units;
        XrPromptList list;
        build_distance_prompt(c.d, list, c.dist, c.only_with_distance, c.quiet350, true, s);
        EXPECT_EQ(join(list), c.want) << "code " << code_of(c.d) << " at " << c.dist;
    }
}

TEST(RoutePrompts, LaneAnnouncedAloneCloseToItEndsTheFarAnnouncements)
{
    XrPromptState s;
    XrPromptList list;
    // L is 400 and the distance 300, which is the case where the lane word is said with no
    // distance. Speaking it must also mark the far announcement as done.
    build_distance_prompt(dir(17, 0, 0, 0, 0, 400), list, 300, true, false, true, s);
    EXPECT_EQ(join(list), "keepl");
    EXPECT_TRUE(s.announced_far);
}

TEST(RoutePrompts, ExitRuleUsesTheFirstAnnouncementTableForTheCurrentDirective)
{
    const Directive current = dir(3);
    // Holds the same words as current on purpose. Only the address differs, and the rows expect
    // "700 left" for one and "500 left" for the other, so the rule goes by identity. Passing a
    // copy of the current directive would lose the rule.
    const Directive other = dir(3);
    // At 600 m the two tables disagree, which makes the rule visible: 700 or "prepare" with it,
    // 500 without it. At 450 and 451 m both tables say 500, so those rows only check that the rule
    // changes nothing there.
    const struct {
        const Directive* d;
        bool exit_rule;
        int dist;
        bool has700;
        const char* want;
    } cases[] = {
        {&current, true, 600, true, "700 left"},  {&current, true, 600, false, "prepare left"},
        {&current, false, 600, true, "500 left"}, {&other, true, 600, true, "500 left"},
        {&current, true, 450, true, "500 left"},  {&current, true, 451, true, "500 left"},
    };
    for (const auto& c : cases) {
        // The units are left at their default here and in the sentence tests below, which expect
        // metre prompts, so a default state has to mean metric.
        XrPromptState s;
        s.current = &current;
        s.exit_announcement = c.exit_rule;
        s.has_700 = c.has700;
        XrPromptList list;
        build_distance_prompt(*c.d, list, c.dist, true, false, true, s);
        EXPECT_EQ(join(list), c.want) << c.dist;
    }
}

TEST(RoutePrompts, NearSentenceChainsACloseFollowUp)
{
    struct Case {
        Directive cur;
        Directive next;
        int gap;
        bool close, announced, chain;
        const char* want;
        bool spoken;
    };
    // A gap of 150 m is spoken as "200" after "then", but after "then2" it is left out because
    // chaining keeps quiet below 350 m. Word 3 set to 1 turns the chained form back to "then" with
    // the distance. In the 250 m row the follow-up is in the sentence and spoken is still false,
    // so that flag can't be read as "a follow-up was said".
    const Case cases[] = {
        // No follow-up announced: the turn alone.
        {dir(3), dir(5), 150, true, false, false, "herel", false},
        // Close follow-up: "then" and the next turn's distance sentence.
        {dir(3), dir(5), 150, true, true, false, "herel then 200 right", true},
        // Chaining on and close: "then2", quiet below 350.
        {dir(3), dir(5), 150, true, true, true, "herel then2 right", true},
        {dir(3), dir(5, 0, 1), 150, true, true, true, "herel then 200 right", true},
        {dir(3), dir(5), 250, true, true, true, "herel then 300 right", false},
        // A roundabout is said by its turn sentence.
        {dir(5), dir(13, 1), 120, true, true, false, "herer then tc 2e", true},
        // Nothing to chain after the destination (and variants are offered).
        {dir(3), dir(7), 120, true, true, false, "herel2", false},
        // A keep says nothing at the instruction, so nothing is chained.
        {dir(1), dir(3), 120, true, true, false, "", false},
    };
    for (const auto& c : cases) {
        XrPromptState s;
        s.has_herel2 = true;
        s.tick = 4500; // would pick "herel2" where variants are allowed
        XrFollowUp f;
        // The pointer refers into the table row, which outlives the call.
        f.next = &c.next;
        f.gap = c.gap;
        f.close = c.close;
        f.announced = c.announced;
        f.chain = c.chain;
        // Filled in by the builder and checked apart from the text, as the two don't always agree.
        bool spoken = false;
        XrPromptList list;
        build_near_sentence(c.cur, f, list, s, spoken);
        EXPECT_EQ(join(list), c.want) << "gap " << c.gap;
        EXPECT_EQ(spoken, c.spoken) << "gap " << c.gap;
    }
}

TEST(RoutePrompts, NearSentenceOffersVariantsWithoutAFollowUp)
{
    XrPromptState s;
    s.has_herel2 = true;
    s.tick = 4500;
    // With no next directive the turn may use its variants, so tick 4500 gives "herel2". The first
    // row of the previous table has a next turn that isn't announced, and there the same tick
    // stays with "herel".
    XrFollowUp f; // no directive after
    bool spoken = false;
    XrPromptList list;
    build_near_sentence(dir(3), f, list, s, spoken);
    EXPECT_EQ(join(list), "herel2");
}

TEST(RoutePrompts, FarSentence)
{
    struct Case {
        Directive cur;
        int dist;
        const Directive* next;
        int gap;
        bool close, chain;
        const char* want;
    };
    // The follow-ups are named variables because the rows store their addresses; temporaries would
    // be gone before the loop reads them.
    const Directive right = dir(5);
    const Directive right_end = dir(5, 0, 1);
    // Has the same code as the keep it follows, which is what stops the "then" in its row.
    const Directive keep = dir(1, 0, 0, 0, 0, 10);
    const Directive roundabout = dir(13, 1);
    const Directive dest = dir(7);
    // The limit of 200 m is exclusive for a keep: a gap of 150 adds "then 200 right", and a gap of
    // 200 adds nothing. A null next must be harmless even with close and chain both on. In the
    // last row 40 m has no distance phrase, so the first half drops out while the chained half is
    // still added.
    const Case cases[] = {
        // Alone.
        {dir(3), 300, &right, 500, false, false, "300 left"},
        {dir(3), 300, nullptr, 0, true, true, "300 left"},
        {dir(3), 300, &right, 150, true, false, "300 left"},
        // Close follow-up with chaining: "then2" under 200 m, "then" above.
        {dir(3), 300, &right, 150, true, true, "300 left then2 right"},
        {dir(3), 300, &right, 250, true, true, "300 left then 300 right"},
        {dir(3), 300, &right_end, 150, true, true, "300 left then 200 right"},
        // A keep followed within 200 m by another code: always "then".
        {dir(1, 0, 0, 0, 0, 100), 300, &right, 150, false, false, "300 course then 200 right"},
        {dir(1, 0, 0, 0, 0, 100), 300, &keep, 150, false, false, "300 course"},
        {dir(1, 0, 0, 0, 0, 100), 300, &right, 200, false, false, "300 course"},
        // No "then" before a roundabout or the destination.
        {dir(3), 300, &roundabout, 150, true, true, "300 left"},
        {dir(3), 300, &dest, 150, true, true, "300 left"},
        // Close to the instruction: the chained form speaks without a distance.
        {dir(3), 120, &right, 150, true, true, "100 left then2 right"},
        {dir(3), 40, &right, 150, true, true, "then2 right"},
    };
    for (const auto& c : cases) {
        XrPromptState s;
        XrFollowUp f;
        f.next = c.next;
        f.gap = c.gap;
        f.close = c.close;
        f.chain = c.chain;
        XrPromptList list;
        build_far_sentence(c.cur, c.dist, f, list, s);
        EXPECT_EQ(join(list), c.want) << "code " << code_of(c.cur) << " at " << c.dist << " gap " << c.gap;
    }
}

TEST(RoutePrompts, WeightedChoice)
{
    const TCHAR* names[] = {L"a", L"b", L"c"};
    // The weights add up to 6, so tick % 6 gives a for 0, b for 1 and 2, and c for 3 to 5; tick 6
    // wraps round to a. Without weights each name counts 2000, which puts the bounds at 2000, 4000
    // and 6000.
    const int weights[] = {1, 2, 3};
    const struct {
        const int* weights;
        std::uint32_t tick;
        const char* want;
    } cases[] = {
        {weights, 0, "a"},    {weights, 1, "b"},    {weights, 2, "b"},    {weights, 3, "c"},
        {weights, 5, "c"},    {weights, 6, "a"},    {nullptr, 1999, "a"}, {nullptr, 2000, "b"},
        {nullptr, 5999, "c"}, {nullptr, 6000, "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(narrow(choose_prompt(names, 3, c.weights, c.tick)), c.want) << c.tick;
    // An empty choice gives a null pointer, so callers have to check before using the result.
    EXPECT_EQ(choose_prompt(names, 0, nullptr, 5), nullptr);
    // Weights that add up to zero can't be used as a modulus. The expected result is the last
    // name.
    const int zero[] = {0, 0, 0};
    EXPECT_EQ(narrow(choose_prompt(names, 3, zero, 5)), "c");
}

TEST(RoutePrompts, ArrivalPromptNames)
{
    // A name counts when "dest" is followed by one or two digits and then .wav or .ogg, in upper
    // or lower case. No digit, three digits, another extension, an empty name and null are all
    // refused.
    const struct {
        const TCHAR* name;
        bool want;
    } cases[] = {
        {L"dest01.wav", true}, {L"DEST01.WAV", true}, {L"dest01.ogg", true}, {L"dest2.wav", true},
        {L"Dest9.Ogg", true},  {L"dest.wav", false},  {L"dest001.wav", false}, {L"dest01.mp3", false},
        {L"rest01.wav", false}, {L"", false},         {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_arrival_prompt_name(c.name), c.want) << narrow(c.name);
}

TEST(RoutePrompts, LeadIn)
{
    const Directive left = dir(3, 0, 0, 0, 1000);
    const Directive uturn = dir(6);
    const Directive entry = dir(13, 1, 0, 0, 1000);
    // The distance words of entry and exit differ by 80 here and by 150 in the next line. That
    // difference is added to the distance left to the entry and compared with 200.
    const Directive exit_near = dir(14, 0, 0, 0, 1080);
    const Directive exit_far = dir(14, 0, 0, 0, 1150);
    // The starting point is a case where nothing is due: 1000 m less 60 for the speed leaves 940,
    // far above both the near and the announce distance. Each block then changes only what it
    // tests. The returned input points at left, which must stay alive until the loop at the end.
    auto base = [&] {
        XrLeadInInput in;
        in.current = &left;
        in.distance = 1000;
        in.speed = 10;
        in.near_distance = 65;
        in.announce_distance = 250;
        return in;
    };
    struct Case {
        const char* what;
        XrLeadInInput in;
        bool want;
    };
    std::vector<Case> cases;
    cases.push_back({"far from everything", base(), false});
    {
        auto in = base();
        // Due at 1000 m already, so a roundabout exit doesn't wait for any distance.
        in.current = &exit_near;
        cases.push_back({"roundabout exit", in, true});
    }
    {
        auto in = base();
        in.current = &entry;
        in.stored_before = &exit_near;
        in.distance = 110; // 110 + 80 < 200
        // Switches off the near rule, which would also answer true at 110 m, so only the distance
        // to the exit can decide. With the far exit the sum is 260 and the answer turns false.
        in.announced_near = true;
        cases.push_back({"entry close to its exit", in, true});
        in.stored_before = &exit_far; // 110 + 150
        cases.push_back({"entry far from its exit", in, false});
    }
    {
        auto in = base();
        in.distance = 110; // ahead = 110 - 60 = 50 < 65
        // push_back stores a copy, so the later changes to in don't alter rows already added.
        cases.push_back({"near announcement coming", in, true});
        // The 50 m ahead is also below the announce distance of 250 and the far flag is still off,
        // yet nothing is due: once the near announcement is made, the far one no longer counts.
        in.announced_near = true;
        cases.push_back({"near announcement done", in, false});
        // Cleared again so that the U-turn flag alone accounts for the false result.
        in.announced_near = false;
        in.current = &uturn;
        in.uturn_announced = true;
        cases.push_back({"U-turn already announced", in, false});
    }
    {
        auto in = base();
        in.distance = 300; // ahead = 240 < 250
        cases.push_back({"far announcement coming", in, true});
        in.announced_far = true;
        cases.push_back({"far announcement done", in, false});
        in.announced_far = false;
        // A chain that was on and is now off holds the lead-in back; with both flags on, two steps
        // below, it is due again.
        in.chain_before = true;
        cases.push_back({"chain just ended", in, false});
        in.chain = true;
        cases.push_back({"chain goes on", in, true});
        in.chain = false;
        in.chain_before = false;
        // Adds a lower limit. The 240 m ahead is inside the announce distance but not over 250, so
        // the lead-in must wait.
        in.second_far_pending = true;
        cases.push_back({"second far announcement under 250 m", in, false});
        in.distance = 330; // ahead 270
        // Raised so that 270 m ahead still lies inside the announce distance; with 250 the row
        // would fail that test and prove nothing about the lower limit.
        in.announce_distance = 300;
        cases.push_back({"second far announcement over 250 m", in, true});
    }
    {
        auto in = base();
        // The allowance isn't a fixed multiple of speed: it is 60 at speed 10 and 150 at speed 30.
        // Here 750 falls below 800, while at speed 10 the same 900 m would leave 840 and not be
        // due.
        in.speed = 30; // ahead = 900 - 150
        in.distance = 900;
        in.announce_distance = 800;
        cases.push_back({"speed pushes the lead-in ahead", in, true});
    }
    for (const auto& c : cases)
        EXPECT_EQ(lead_in_due(c.in), c.want) << c.what;
}

} // namespace
