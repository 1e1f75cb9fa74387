// XrRouteLayer: voice prompt choice, prompt sentences and playback. The word
// choices are pure functions (xr_prompts); the members feed them the layer's
// state and play what they build.
#include "common/map/xr_routelayer_prompts.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "common/audio/xr_audioplayer.h"
#include "common/container/xr_simplearray.h"
#include "common/graph/xr_routemode.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_dirtree.h"
#include "common/os/xr_eventloopbase.h"
#include "common/os/xr_file.h"

namespace xr_prompts {

// Adding 0.5 before the cut rounds distances from 0 up to the nearest yard: 100 m is 109.36 yards
// and gives 109, 400 m is 437.45 and gives 437.
int to_yards(int metres)
{
    return static_cast<int>(metres * 1.0936133 + 0.5);
}

int spoken_distance(int units, int metres)
{
    // Miles are counted in yards too, which is why the bounds of the mile tables below are yards.
    return units == UNITS_METRIC ? metres : to_yards(metres);
}

// Setting 0 is metric whatever the voice set holds. For other settings an existing set decides by
// its files, miles before yards, and a set with neither file speaks metric. Without a set the
// setting is returned unchanged.
int detect_units(int setting, bool set_exists, bool has_01mile, bool has_100y)
{
    if (setting == 0)
        return UNITS_METRIC;
    if (!set_exists)
        return setting;
    if (has_01mile)
        return UNITS_MILES;
    if (has_100y)
        return UNITS_YARDS;
    return UNITS_METRIC;
}

namespace {

struct Row {
    int bound; // last distance of the row; INT_MAX for the rest
    const TCHAR* name;
};

constexpr int rest = 0x7FFFFFFF;

// The loop has no end check: a table must ascend and close with a rest row, whose bound no int
// exceeds, or it would be read past its end. In metric_rows, 250 passes 149 and 249, stops at 349
// and gives 300.wav.
const TCHAR* pick(const Row* rows, int value)
{
    for (const Row* r = rows;; ++r) {
        if (value <= r->bound)
            return r->name;
    }
}

// The lower bounds lie about midway between two spoken distances, so the nearer one is chosen: 150
// to 249 becomes 200.wav. From 2400 on no distance is named, only prepare.wav.
constexpr Row metric_rows[] = {{149, L"100.wav"}, {249, L"200.wav"}, {349, L"300.wav"}, {449, L"400.wav"},
                               {699, L"500.wav"}, {1499, L"1km.wav"}, {2399, L"2km.wav"}, {rest, L"prepare.wav"}};
constexpr Row yard_rows[] = {{149, L"100y.wav"}, {249, L"200y.wav"}, {349, L"300y.wav"}, {449, L"400y.wav"},
                             {699, L"500y.wav"}, {1499, L"1ky.wav"}, {2399, L"1mile.wav"}, {rest, L"prepare.wav"}};
// Looked up in yards: 400 m becomes 437 yards, which falls in the row up to 499 and gives
// qmile.wav.
constexpr Row mile_rows[] = {{249, L"01mile.wav"}, {349, L"02mile.wav"}, {499, L"qmile.wav"}, {699, L"04mile.wav"},
                             {1499, L"hmile.wav"}, {2399, L"1mile.wav"}, {rest, L"prepare.wav"}};

// Used when first is set. The stretch from 450 to 849 is split finer than in metric_rows, with a
// 700.wav that a voice set may lack; distance_phrase replaces it then.
constexpr Row metric_first_rows[] = {{149, L"100.wav"}, {249, L"200.wav"}, {349, L"300.wav"}, {449, L"400.wav"},
                                     {549, L"500.wav"}, {849, L"700.wav"}, {1499, L"1km.wav"}, {2399, L"2km.wav"},
                                     {rest, L"prepare.wav"}};
constexpr Row yard_first_rows[] = {{149, L"100y.wav"}, {249, L"200y.wav"}, {349, L"300y.wav"}, {449, L"400y.wav"},
                                   {549, L"500y.wav"}, {849, L"700y.wav"}, {1499, L"1ky.wav"}, {2399, L"1mile.wav"},
                                   {rest, L"prepare.wav"}};
constexpr Row mile_first_rows[] = {{249, L"01mile.wav"}, {349, L"02mile.wav"}, {499, L"qmile.wav"},
                                   {599, L"04mile.wav"}, {849, L"prepare.wav"}, {1499, L"hmile.wav"},
                                   {2399, L"1mile.wav"}, {rest, L"prepare.wav"}};

// The word of a left (or right) turn in the distance sentence.
const TCHAR* turn_word(const Directive& d, bool left)
{
    // A variant of 1 or 2 wins over the code, so a slight left with variant 1 is spoken as
    // left2.wav and not as sleft.wav.
    const int variant = turn_variant(d);
    if (variant == 1)
        return left ? L"left2.wav" : L"right2.wav";
    if (variant == 2)
        return left ? L"left3.wav" : L"right3.wav";
    const int code = code_of(d);
    if (left)
        return code == Route::CODE_SLIGHT_LEFT ? L"sleft.wav" : L"left.wav";
    return code == Route::CODE_SLIGHT_RIGHT ? L"sright.wav" : L"right.wav";
}

} // namespace

// Returns the distance prompt, or null when no distance is to be spoken. The quiet limits test
// metres (m) in all units; the yard and mile tables are searched with u. Up to 49 m the result is
// null whatever the flags say.
const TCHAR* distance_phrase(int units, int m, int u, bool quiet_below_100, bool quiet_below_350, bool first,
                             bool has_700, bool has_700y)
{
    if (m <= 49)
        return nullptr;
    if (m <= 99 && quiet_below_100)
        return nullptr;
    if (m <= 349 && quiet_below_350)
        return nullptr;
    if (units == UNITS_METRIC) {
        const TCHAR* name = pick(first ? metric_first_rows : metric_rows, m);
        // A voice set without the 700 prompt says prepare.wav instead: 600 m on a first
        // announcement gives 700.wav with has_700 and prepare.wav without it.
        return (first && !has_700 && wcscmp(name, L"700.wav") == 0) ? L"prepare.wav" : name;
    }
    if (units == UNITS_YARDS) {
        const TCHAR* name = pick(first ? yard_first_rows : yard_rows, u);
        return (first && !has_700y && wcscmp(name, L"700y.wav") == 0) ? L"prepare.wav" : name;
    }
    return pick(first ? mile_first_rows : mile_rows, u);
}

// Starts from the plain distance and replaces it by a relative word (end, after, next) where the
// junction values allow it. The word can also come where the distance is null, so a non-null
// result does not mean that a distance is named.
const TCHAR* approach_phrase(int units, const Directive& d, int m, int u, bool quiet_below_350, bool after_allowed,
                             int speed, bool approach_words)
{
    const TCHAR* phrase = distance_phrase(units, m, u, true, quiet_below_350, false, false, false);
    if (!approach_words)
        return phrase;
    // The faster the vehicle, the more room is wanted between the earlier junction and the
    // directive before after.wav may be said: 10 up to speed 10, 30 up to 20, 50 above.
    const int margin = speed <= 10 ? 10 : speed <= 20 ? 30 : 50;
    // Decided before the junction values are looked at: with no competing road, end.wav is said if
    // more than 29 lie between the previous directive and this one, else the plain distance.
    if (no_competing_road(d))
        return d.value(Directive::W_DISTANCE) - d.value(Directive::W_PREV_DISTANCE) > 29 ? L"end.wav" : phrase;
    const int l = junction_distance(d);
    const int a = after_distance(d);
    // With the close flag set and a junction no farther than the directive, the relative words are
    // skipped and the distance is kept.
    if (d.words[Directive::W_CLOSE_FLAG] != 0 && l <= m)
        return phrase;
    // Example at speed 15 (margin 30): m 200, junction at 40, after distance 250. 250 reaches 200,
    // 40 + 30 is below 200 and 40 is at most 49, so after.wav is said. With the junction at 60 the
    // last test fails.
    if (after_allowed && a != 0 && a >= m && l + margin < m && l <= 49)
        return L"after.wav";
    // The junction value is not below the distance to the directive, so the turn can be called the
    // next one. Variants 1 and 2 are left out because they have turn words of their own.
    if (l >= m && (turn_variant(d) == 0 || turn_variant(d) == -1))
        return L"next.wav";
    return phrase;
}

const TCHAR* lane_word(int code)
{
    switch (code) {
    case Route::CODE_LANE_LEFT:
        return L"llane.wav";
    case Route::CODE_LANE_RIGHT:
        return L"rlane.wav";
    case Route::CODE_KEEP_LEFT:
        return L"keepl.wav";
    case Route::CODE_KEEP_RIGHT:
        return L"keepr.wav";
    default:
        return nullptr;
    }
}

// Unlike distance_phrase this never returns null and has no quiet limits: each distance below the
// first bound gets the shortest prompt, so 300 m in metric still gives 400.wav.
const TCHAR* motorway_exit_phrase(int units, int d, int u)
{
    if (units == UNITS_METRIC)
        return d < 450 ? L"400.wav" : d < 750 ? L"500.wav" : d < 1500 ? L"1km.wav" : L"2km.wav";
    if (units == UNITS_YARDS)
        return u < 450 ? L"400y.wav" : u < 750 ? L"500y.wav" : u < 1500 ? L"1ky.wav" : L"1mile.wav";
    return u < 550 ? L"qmile.wav" : u < 650 ? L"04mile.wav" : u < 1500 ? L"hmile.wav" : L"1mile.wav";
}

// Builds the instruction spoken at the turn itself, without a distance. Codes without a prompt
// leave the list as it was, which build_near_sentence detects by counting the items. first matters
// only for CODE_KEEP, which is silent as the opening of a sentence.
void build_turn_prompt(const Directive& d, XrPromptList& list, bool first, bool allow_variants, XrPromptState& s)
{
    const int code = code_of(d);
    switch (code) {
    case Route::CODE_KEEP:
        if (!first)
            add(list, L"course.wav");
        return;
    case Route::CODE_SLIGHT_LEFT:
    case Route::CODE_LEFT:
    case Route::CODE_LANE_TURN_LEFT:
    case Route::CODE_SLIGHT_RIGHT:
    case Route::CODE_RIGHT:
    case Route::CODE_LANE_TURN_RIGHT: {
        const bool left =
            code == Route::CODE_SLIGHT_LEFT || code == Route::CODE_LEFT || code == Route::CODE_LANE_TURN_LEFT;
        const int variant = turn_variant(d);
        // The variants are tested before the code, in the same order as in turn_word, so the far
        // and the near prompt of one turn use the same word.
        if (variant == 1) {
            add(list, left ? L"left2.wav" : L"right2.wav");
        } else if (variant == 2) {
            add(list, left ? L"left3.wav" : L"right3.wav");
        } else if (code == Route::CODE_SLIGHT_LEFT) {
            add(list, L"sleft.wav");
        } else if (code == Route::CODE_SLIGHT_RIGHT) {
            add(list, L"sright.wav");
        } else if (allow_variants && s.has_herel2) {
            // The plain prompt stands in two slots of 4000, so it comes up for 8000 of 10000 tick
            // values and the two others for 1000 each. Tick 9500 passes the running sums 4000,
            // 5000 and 9000 and takes the fourth, herel3.wav.
            static const TCHAR* const lefts[] = {L"herel.wav", L"herel2.wav", L"herel.wav", L"herel3.wav"};
            static const TCHAR* const rights[] = {L"herer.wav", L"herer2.wav", L"herer.wav", L"herer3.wav"};
            static const int weights[] = {4000, 1000, 4000, 1000};
            add(list, choose_prompt(left ? lefts : rights, 4, weights, s.tick));
        } else {
            add(list, left ? L"herel.wav" : L"herer.wav");
        }
        return;
    }
    case Route::CODE_UTURN:
        // A U-turn already spoken by the distance prompt is not repeated at the turn. The flag is
        // used up either way, so a later U-turn is spoken again.
        if (!s.uturn_announced)
            add(list, L"uturn.wav");
        s.uturn_announced = false;
        return;
    case Route::CODE_MOTORWAY_EXIT_LEFT:
    case Route::CODE_RAMP_LEFT:
        add(list, L"exitl.wav");
        return;
    case Route::CODE_MOTORWAY_EXIT_RIGHT:
    case Route::CODE_RAMP_RIGHT:
        add(list, L"exitr.wav");
        return;
    case Route::CODE_ROUNDABOUT: {
        static const TCHAR* const exits[] = {L"1e.wav", L"2e.wav", L"3e.wav", L"4e.wav", L"5e.wav",
                                             L"6e.wav", L"7e.wav", L"8e.wav", L"9e.wav"};
        // The exit is counted from 0 as an index into exits: 0 gives 1e.wav, 8 gives 9e.wav.
        // Beyond the table the roundabout is announced without a number.
        const int exit = roundabout_exit(d);
        if (exit <= 8) {
            add(list, L"tc.wav");
            add(list, exits[exit]);
        } else {
            add(list, L"prepare.wav");
            add(list, L"tc.wav");
        }
        return;
    }
    case Route::CODE_ROUNDABOUT_EXIT:
        add(list, L"tcexit.wav");
        return;
    case Route::CODE_LANE_LEFT:
    case Route::CODE_LANE_RIGHT:
    case Route::CODE_KEEP_LEFT:
    case Route::CODE_KEEP_RIGHT:
        add(list, lane_word(code));
        return;
    default:
        return;
    }
}

// Collects a distance phrase and an instruction word and adds them in that order at the end; the
// lane turns add their parts themselves and return. With only_with_distance, turns and ramps
// without a phrase add nothing at all. CODE_ROUNDABOUT falls to the default and adds nothing, so
// callers must handle it.
void build_distance_prompt(const Directive& d, XrPromptList& list, int dist, bool only_with_distance,
                           bool quiet_below_350, bool enabled, XrPromptState& s)
{
    const int u = spoken_distance(s.units, dist);
    const int code = code_of(d);
    // Compared by address: the rule holds for the current directive object alone, not for its
    // follow-up or a copy. From 451 m on it selects the finer first tables instead of the approach
    // words.
    const bool exit_rule = s.exit_announcement && dist >= 451 && &d == s.current;
    const TCHAR* phrase = nullptr;
    const TCHAR* what = nullptr;
    auto approach = [&] {
        return approach_phrase(s.units, d, dist, u, quiet_below_350, s.has_after, s.speed, enabled);
    };
    switch (code) {
    case Route::CODE_KEEP:
        // Going straight on is worth a word only when a junction lies before the directive;
        // otherwise phrase and what stay null.
        if (junction_distance(d) < dist) {
            phrase = distance_phrase(s.units, dist, u, true, quiet_below_350, false, false, false);
            what = L"course.wav";
        }
        break;
    case Route::CODE_SLIGHT_LEFT:
    case Route::CODE_LEFT:
    case Route::CODE_SLIGHT_RIGHT:
    case Route::CODE_RIGHT:
        phrase = exit_rule ? distance_phrase(s.units, dist, u, true, quiet_below_350, true, s.has_700, s.has_700y)
                           : approach();
        if (phrase == nullptr && only_with_distance)
            return;
        what = turn_word(d, code == Route::CODE_SLIGHT_LEFT || code == Route::CODE_LEFT);
        break;
    case Route::CODE_UTURN:
        what = L"uturn.wav";
        // Remembered so that build_turn_prompt does not say it again at the turn and lead_in_due
        // plays no lead-in for it.
        s.uturn_announced = true;
        break;
    case Route::CODE_MOTORWAY_EXIT_LEFT:
    case Route::CODE_MOTORWAY_EXIT_RIGHT:
        phrase = motorway_exit_phrase(s.units, dist, u);
        what = code == Route::CODE_MOTORWAY_EXIT_LEFT ? L"exitl.wav" : L"exitr.wav";
        break;
    case Route::CODE_RAMP_LEFT:
    case Route::CODE_RAMP_RIGHT:
        // The caller's quiet_below_350 is not passed on: a ramp names its distance from 100 m on.
        phrase = distance_phrase(s.units, dist, u, true, false, false, false, false);
        if (phrase == nullptr && only_with_distance)
            return;
        what = code == Route::CODE_RAMP_LEFT ? L"exitl.wav" : L"exitr.wav";
        break;
    case Route::CODE_LANE_LEFT:
    case Route::CODE_LANE_RIGHT:
    case Route::CODE_KEEP_LEFT:
    case Route::CODE_KEEP_RIGHT:
        what = lane_word(code);
        if (junction_distance(d) < dist) {
            phrase = approach();
        } else if (dist < 500 && only_with_distance) {
            // Below 500 m with no junction in between, the lane word goes out without a distance,
            // and this one sentence counts as the far announcement.
            s.announced_far = true;
        } else {
            phrase = distance_phrase(s.units, dist, u, true, quiet_below_350, false, false, false);
        }
        break;
    case Route::CODE_LANE_TURN_LEFT:
    case Route::CODE_LANE_TURN_RIGHT: {
        const bool left = code == Route::CODE_LANE_TURN_LEFT;
        if (junction_distance(d) < dist)
            add(list, approach());
        add(list, left ? L"llane.wav" : L"rlane.wav");
        // From 151 m on the turn after the lane change is named as well; nearer than that the
        // driver hears only the lane.
        if (dist >= 151) {
            add(list, L"then.wav");
            add(list, left ? L"left.wav" : L"right.wav");
        }
        return;
    }
    default:
        return;
    }
    add(list, phrase);
    add(list, what);
}

// Builds the sentence at the turn: the instruction, then the follow-up if it is close, announced
// and speakable. follow_up_spoken is only ever set here, never cleared, so the caller's earlier
// value survives.
void build_near_sentence(const Directive& d, const XrFollowUp& f, XrPromptList& list, XrPromptState& s,
                         bool& follow_up_spoken)
{
    const bool follow_speakable = is_speakable(f.next);
    // When a close follow-up can be spoken, the plain turn prompt is used instead of a random
    // variant.
    const bool variants = !(f.close && follow_speakable);
    const int before = list.get_num_items();
    build_turn_prompt(d, list, true, variants, s);
    // If the turn added nothing, for example a U-turn already announced, the sentence ends here;
    // otherwise it would begin with a bare "then".
    if (list.get_num_items() == before || !f.announced || !f.close || !follow_speakable)
        return;
    // then2 also becomes quiet_below_350 below, and as its gap is under 200, the turn follows
    // without a distance. With a metric gap of 120 and then.wav, 100.wav comes before a plain
    // turn.
    const bool then2 = f.chain && f.gap < 200 && !no_competing_road(*f.next);
    add(list, then2 ? L"then2.wav" : L"then.wav");
    // build_distance_prompt has no case for a roundabout, so it is spoken with its exit number by
    // build_turn_prompt.
    if (code_of(*f.next) == Route::CODE_ROUNDABOUT)
        build_turn_prompt(*f.next, list, false, false, s);
    else
        build_distance_prompt(*f.next, list, f.gap, false, then2, false, s);
    // Stops announce_far from speaking again while the flag is set.
    if (f.gap < 200)
        follow_up_spoken = true;
}

void build_far_sentence(const Directive& d, int dist, const XrFollowUp& f, XrPromptList& list, XrPromptState& s)
{
    const int code = code_of(d);
    // A keep directive with a different one less than 200 behind it is joined with it even when
    // the close and chain flags are not set.
    const bool keep_then_other =
        code == Route::CODE_KEEP && f.next != nullptr && code_of(*f.next) != Route::CODE_KEEP && f.gap < 200;
    const bool chained = f.next != nullptr && (keep_then_other || (f.close && f.chain));
    if (!chained) {
        build_distance_prompt(d, list, dist, true, false, true, s);
        return;
    }
    build_distance_prompt(d, list, dist, dist < 200, false, true, s);
    const int next_code = code_of(*f.next);
    // Returns before the joining word is added, so the sentence does not end in a "then" with
    // nothing after it. A roundabout belongs here because the distance prompt cannot speak it.
    if (next_code == 0 || next_code == Route::CODE_DESTINATION || next_code == Route::CODE_ROUNDABOUT)
        return;
    // Metric example for a plain turn with a competing road: a gap of 150 gives then2.wav and no
    // distance, a gap of 240 gives then.wav and 200.wav. After a keep directive it is then.wav at
    // any gap.
    const bool then = f.gap > 199 || code == Route::CODE_KEEP || no_competing_road(*f.next);
    add(list, then ? L"then.wav" : L"then2.wav");
    build_distance_prompt(*f.next, list, f.gap, false, !then, false, s);
}

// A weighted choice driven by the clock: tick modulo the sum falls into the share of one name.
// Without weights each name counts 2000, which makes them equal; negative weights count as 0.
const TCHAR* choose_prompt(const TCHAR* const* names, int count, const int* weights, std::uint32_t tick)
{
    if (count <= 0)
        return nullptr;
    std::uint32_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += weights != nullptr ? static_cast<std::uint32_t>(std::max(weights[i], 0)) : 2000u;
    // Must come before the modulo, which would divide by zero when no weight is positive.
    if (sum == 0)
        return names[count - 1];
    const std::uint32_t pick = tick % sum;
    std::uint32_t running = 0;
    for (int i = 0; i < count; ++i) {
        running += weights != nullptr ? static_cast<std::uint32_t>(std::max(weights[i], 0)) : 2000u;
        // Strictly greater, so a name of weight 0 is passed over. Weights 1000, 0, 3000 and tick
        // 5000 give pick 1000; the running sums 1000 and 1000 do not exceed it, 4000 does, and the
        // third name is returned.
        if (running > pick)
            return names[i];
    }
    return names[count - 1];
}

bool is_arrival_prompt_name(const TCHAR* name)
{
    if (name == nullptr)
        return false;
    const std::size_t n = wcslen(name);
    // "dest" and the extension take eight characters, so one or two are left between them, as in
    // dest1.wav. The check also keeps the steps back from the end inside the string.
    if (n != 9 && n != 10)
        return false;
    // Compares only as far as b reaches, and lowers only a, so b must be given in lower case.
    auto same = [](const TCHAR* a, const TCHAR* b) {
        for (; *b != 0; ++a, ++b) {
            if (std::towlower(static_cast<wint_t>(*a)) != static_cast<wint_t>(*b))
                return false;
        }
        return true;
    };
    return same(name, L"dest") && (same(name + n - 4, L".wav") || same(name + n - 4, L".ogg"));
}

// Tells whether a lead-in should be played now, ahead of the announcement that is coming up. The
// tests run in order and the first that applies decides, so moving one changes the result.
bool lead_in_due(const XrLeadInInput& in)
{
    if (in.current == nullptr)
        return false;
    const int code = code_of(*in.current);
    if (code == Route::CODE_ROUNDABOUT_EXIT)
        return true;
    // The bracket is negative when the exit lies before the roundabout, which turns the distance
    // into the one to the exit. Distance 300, exit at 1000 and roundabout at 1150 give 300 - 150 =
    // 150, below 200, so it is due.
    if (code == Route::CODE_ROUNDABOUT && in.stored_before != nullptr &&
        code_of(*in.stored_before) == Route::CODE_ROUNDABOUT_EXIT &&
        in.distance + (in.stored_before->value(Directive::W_DISTANCE) - in.current->value(Directive::W_DISTANCE)) < 200)
        return true;
    if (code == Route::CODE_UTURN && in.uturn_announced)
        return false;
    // Looks ahead by five times the speed, at least 60, and not past the directive. At speed 20
    // and distance 450 ahead is 350; a near_distance of 500 is then already reached and the
    // lead-in is due.
    const int ahead = std::max(in.distance - std::max(in.speed * 5, 60), 0);
    if (in.near_distance > ahead && !in.announced_near)
        return true;
    if (in.announce_distance <= ahead)
        return false;
    // The far prompt has been given and the near one is not reached yet, or the near one has been
    // given too: nothing is left to lead in to.
    if ((in.announced_far && ahead >= in.near_distance) || in.announced_near)
        return false;
    // A pending second far announcement gets its lead-in only while more than 250 remains after
    // the look-ahead.
    if (in.second_far_pending)
        return ahead > 250;
    return !in.chain_before || in.chain;
}

} // namespace xr_prompts

// ---------------------------------------------------------------- members

namespace {

using Directive = XrRouteInstructions::XrRouteDirective;

// A prompt of the voice set exists under any extension (WAV or its Ogg
// Vorbis twin).
bool prompt_exists(const XrString& path) { return file_exists_ignoring_extension(path.c_str()); }

bool directory_exists(const XrString& path)
{
    XrFileFinder finder;
    return !path.is_empty() && finder.open(path, XrFileFinder::FILES);
}

} // namespace

XrString XrRouteLayer::voice_path(const XrString& name) const
{
    return speaker.path(name);
}

// Copies what the prompt functions need, so they work without the layer. They change two flags in
// this copy, so a caller must pass it to keep_prompt_state afterwards or the changes are lost.
// current must stay the pointer itself, because build_distance_prompt compares addresses.
void XrRouteLayer::fill_prompt_state(xr_prompts::XrPromptState& state) const
{
    const XrPromptSpeaker::XrVoiceFlags& flags = speaker.get_flags();
    state.units = prompt_units;
    state.has_after = flags.has_after;
    state.has_herel2 = flags.has_herel2;
    state.has_700 = flags.has_700;
    state.has_700y = flags.has_700y;
    state.speed = static_cast<int>(current_speed);
    state.exit_announcement = guidance.announcement().exit_announcement;
    state.current = guidance.view().current_directive;
    state.tick = now();
    state.uturn_announced = guidance.announcement().uturn_announced;
    state.announced_far = guidance.announcement().announced_far;
}

// Overwrites both flags with the copy's values. Whatever else set them between fill_prompt_state
// and this call would be undone.
void XrRouteLayer::keep_prompt_state(const xr_prompts::XrPromptState& state)
{
    ann().uturn_announced = state.uturn_announced;
    ann().announced_far = state.announced_far;
}

// The detected units go into prompt_units; the return value only tells whether the host's setting
// is other than metric. A voice set without mile or yard files thus gives 1 with metric prompts.
int XrRouteLayer::detect_prompt_units()
{
    const int setting = host->get_distance_units();
    XrString folder = backslashes_to_slashes(speaker.get_root());
    folder += L'/';
    folder += backslashes_to_slashes(speaker.get_set());
    // Metric needs no look at the set.
    prompt_units = setting == 0 ? xr_prompts::detect_units(0, false, false, false)
                                : xr_prompts::detect_units(setting, directory_exists(folder),
                                                           prompt_exists(voice_path(XrString(L"01mile.wav"))),
                                                           prompt_exists(voice_path(XrString(L"100y.wav"))));
    return setting != 0 ? 1 : 0;
}

void XrRouteLayer::update_prompt_units(int units)
{
    display_units = units;
    detect_prompt_units();
    // Taken over after the detection, so the display shows the units that the voice speaks.
    display_units = prompt_units;
}

const wchar_t* XrRouteLayer::choose_distance_prompt(int m, int u, bool quiet_below_100, bool quiet_below_350,
                                                    bool first_announcement, bool has_700_prompt,
                                                    bool has_700y_prompt)
{
    return xr_prompts::distance_phrase(prompt_units, m, u, quiet_below_100, quiet_below_350, first_announcement,
                                       has_700_prompt, has_700y_prompt);
}

const wchar_t* XrRouteLayer::choose_approach_prompt(const Directive* directive, int m, int u, bool quiet_below_350,
                                                    bool after_allowed, int speed, bool approach_words)
{
    // Without a directive there is no junction to compare with, so only the plain distance can be
    // chosen.
    if (directive == nullptr)
        return xr_prompts::distance_phrase(prompt_units, m, u, true, quiet_below_350, false, false, false);
    return xr_prompts::approach_phrase(prompt_units, *directive, m, u, quiet_below_350, after_allowed, speed,
                                       approach_words);
}

const wchar_t* XrRouteLayer::get_lane_prompt(int code)
{
    return xr_prompts::lane_word(code);
}

void XrRouteLayer::play_prompt_list(const XrPromptList& list, XrAudioPlayerBase::Urgency urgency)
{
    // A U-turn is asked for where the car is: like an instruction at the
    // turn, it is said at once and heard whole.
    for (int i = 0; i < list.get_num_items(); ++i) {
        if (*list.get_item_ptr(i) == L"uturn.wav")
            urgency = XrAudioPlayerBase::URGENT;
    }
    speaker.play_list(list, now(), urgency);
}

void XrRouteLayer::play_prompts(const wchar_t* first, const wchar_t* second, const wchar_t* third)
{
    XrPromptList list(8, 8);
    xr_prompts::add(list, first);
    xr_prompts::add(list, second);
    xr_prompts::add(list, third);
    play_prompt_list(list);
}

void XrRouteLayer::build_turn_prompt(const Directive* directive, XrPromptList& list, bool first,
                                     bool allow_variants)
{
    if (directive == nullptr)
        return;
    xr_prompts::XrPromptState state;
    fill_prompt_state(state);
    xr_prompts::build_turn_prompt(*directive, list, first, allow_variants, state);
    keep_prompt_state(state);
}

void XrRouteLayer::build_distance_prompt(const Directive* directive, XrPromptList& list, int d,
                                         bool only_with_distance, bool quiet_below_350, bool enabled)
{
    if (directive == nullptr)
        return;
    xr_prompts::XrPromptState state;
    fill_prompt_state(state);
    xr_prompts::build_distance_prompt(*directive, list, d, only_with_distance, quiet_below_350, enabled, state);
    keep_prompt_state(state);
}

void XrRouteLayer::fill_follow_up(const Directive& directive, xr_prompts::XrFollowUp& follow) const
{
    follow.next = guidance.view().next_directive;
    // Both values count along the same route, so their difference is the stretch between the two
    // directives: 1350 and 1200 give 150. Without a next directive the gap is 0, and the sentence
    // builders test next before they speak it.
    follow.gap = guidance.view().next_directive != nullptr
        ? guidance.view().next_directive->value(Directive::W_DISTANCE) - directive.value(Directive::W_DISTANCE)
        : 0;
    follow.close = guidance.announcement().close_follow_up;
    follow.announced = guidance.announcement().follow_up_announced;
    follow.chain = guidance.announcement().chain;
}

void XrRouteLayer::announce_near(const Directive* directive)
{
    if (directive == nullptr || options[OPTION_SPEAK_WAYPOINTS] == 0 || active_route == nullptr ||
        active_route->route_mode == ROUTE_MODE_PEDESTRIAN)
        return;
    xr_prompts::XrFollowUp follow;
    fill_follow_up(*directive, follow);
    xr_prompts::XrPromptState state;
    fill_prompt_state(state);
    XrPromptList list(8, 8);
    // follow_up_spoken goes straight into the announcement state by reference; it is not part of
    // the copy that keep_prompt_state writes back.
    xr_prompts::build_near_sentence(*directive, follow, list, state, ann().follow_up_spoken);
    keep_prompt_state(state);
    // Said at the turn: it cannot wait for a sentence still being heard.
    play_prompt_list(list, XrAudioPlayerBase::URGENT);
}

void XrRouteLayer::announce_far(const Directive* directive, int distance)
{
    // Besides the usual conditions, a directive already spoken as the "then" part of a near
    // sentence gets no far announcement of its own.
    if (directive == nullptr || options[OPTION_SPEAK_WAYPOINTS] == 0 || active_route == nullptr
        || active_route->route_mode == ROUTE_MODE_PEDESTRIAN || ann().follow_up_spoken)
        return;
    // Must precede fill_prompt_state, which copies the flag. Left set from an earlier directive,
    // it would silence the U-turn at the next turn.
    ann().uturn_announced = false;
    xr_prompts::XrFollowUp follow;
    fill_follow_up(*directive, follow);
    xr_prompts::XrPromptState state;
    fill_prompt_state(state);
    XrPromptList list(8, 8);
    xr_prompts::build_far_sentence(*directive, distance, follow, list, state);
    keep_prompt_state(state);
    play_prompt_list(list);
}

void XrRouteLayer::check_lead_in()
{
    if (!speaker.lead_in_allowed() || active_route == nullptr)
        return;
    const std::uint32_t t = now();
    // While something plays no lead-in is started; the speaker is only told the time at which it
    // was still busy.
    if (speaker.is_playing()) {
        speaker.mark_busy(t);
        return;
    }
    xr_prompts::XrLeadInInput in;
    in.current = gs().current_directive;
    // The first directive, and an index of -1 when there is none, have no predecessor to read.
    in.stored_before = gs().current_directive_index > 0
        ? active_route->directives.get_item_ptr(gs().current_directive_index - 1)
        : nullptr;
    in.distance = gs().directive_distance;
    in.speed = static_cast<int>(current_speed);
    in.near_distance = ann().near_distance;
    in.announce_distance = ann().announce_distance;
    in.announced_far = ann().announced_far;
    in.announced_near = ann().announced_near;
    in.uturn_announced = ann().uturn_announced;
    in.second_far_pending = ann().second_far_pending;
    in.chain = ann().chain;
    in.chain_before = ann().chain_before;
    if (!xr_prompts::lead_in_due(in))
        return;
    speaker.play_lead_in(t);
}

const wchar_t* XrRouteLayer::choose_prompt(const XrArray<XrString>& names, const XrArray<int>* weights)
{
    const int count = names.get_num_items();
    if (count == 0)
        return nullptr;
    // Weights that do not cover all names are ignored as a whole, and the choice becomes an even
    // one.
    const bool weighted = weights != nullptr && weights->get_num_items() >= count;
    std::vector<const TCHAR*> n;
    std::vector<int> wv;
    for (int i = 0; i < count; ++i) {
        // The pointers refer to the strings in names, and one of them is returned: the result is
        // valid only while that array and its strings stay unchanged.
        n.push_back(names.get_item_ptr(i)->c_str());
        if (weighted)
            wv.push_back(*weights->get_item_ptr(i));
    }
    return xr_prompts::choose_prompt(n.data(), count, weighted ? wv.data() : nullptr, now());
}

const wchar_t* XrRouteLayer::choose_variant(const wchar_t* a, const wchar_t* b, const wchar_t* c, const wchar_t* d,
                                            int wa, int wb, int wc, int wd)
{
    const TCHAR* names[] = {a, b, c, d};
    const int weights[] = {wa, wb, wc, wd};
    const TCHAR* pick = xr_prompts::choose_prompt(names, 4, weights, now());
    // Compares the text, so with equal names the first of them is returned. A null pick matches
    // nothing and ends in a.
    for (const TCHAR* n : names) {
        if (n != nullptr && pick != nullptr && wcscmp(n, pick) == 0)
            return n;
    }
    return a;
}

bool XrRouteLayer::set_gps_present(bool present, bool speak)
{
    if (gps_present == present)
        return false;
    gps_present = present;
    if (!present) {
        // Cleared before update_gps_status, which reads both flags. When GPS comes back the fix
        // flag is left alone, so the status is 2 until a fix is reported.
        gps_fix_valid = false;
        if (speak)
            play_prompts(L"nogps.wav", nullptr, nullptr);
    }
    update_gps_status();
    return true;
}

void XrRouteLayer::check_uturn()
{
    // The U-turn at the start of a route is handled first and takes the place of this one.
    // Otherwise the prompt needs the off-route state, and announced_far keeps it from being
    // repeated on each check.
    if (say_uturn_at_start() || active_route == nullptr || guidance.get_state() != STATE_OFF_ROUTE ||
        ann().announced_far || start_uturn_covers())
        return;
    // The odometer must reach 21 metres, converted to map units, so a vehicle that has hardly
    // moved is not told to turn.
    if (odometer < 21.0 * units_per_metre)
        return;
    if (active_route->route_mode != ROUTE_MODE_PEDESTRIAN && options[OPTION_SPEAK_WAYPOINTS] != 0)
        play_prompts(L"uturn.wav", nullptr, nullptr);
    ann().announced_far = true;
}

// Returns true as long as the U-turn at the start is due, also when it was said before or kept
// silent by the route mode or the option. Callers take true as "handled" and leave out their own
// U-turn prompt, so the result does not tell whether anything was played.
bool XrRouteLayer::say_uturn_at_start()
{
    if (!uturn_at_start_due())
        return false;
    if (!ann().start_uturn_said && active_route->route_mode != ROUTE_MODE_PEDESTRIAN &&
        options[OPTION_SPEAK_WAYPOINTS] != 0)
        play_prompts(L"uturn.wav", nullptr, nullptr);
    ann().start_uturn_said = true;
    return true;
}
