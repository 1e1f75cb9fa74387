// The route layer speaks through the audio player: voice-set detection,
// prompt paths, the lead-in, announcements, arrival prompts, the GPS and
// U-turn prompts, and sentences heard whole, heard through the sound-daemon
// stand-in's capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>

#include "common/audio/xr_audioplayer.h"
#include "common/map/xr_routelayer.h"
#include "common/map/xr_routelayer_prompts.h"
#include "common/os/xr_eventloop.h"
#include "route_prompt_support.h"
#include "support/xr_temp_root.h"
#include "common/misc/xr_text.h"

using Directive = XrRouteInstructions::XrRouteDirective;

// Puts a layer straight into a guidance state that would otherwise take a run of position updates,
// and reads back what its announcements left behind. The tests below set the situation here, call
// one public method of the layer, and then check the captured speech and these flags.
class PromptLayerSetup {
public:
    // The layer is handed the route without owning it, so whoever passes a route must pass null
    // again before that route is destroyed, as TearDown does.
    static void set_route(XrRouteLayer& l, XrRouteInstructions* route) { l.set_active_route_unowned(route); }
    // The pointers themselves are stored, so the directives must stay alive for as long as the
    // layer is asked to announce something. A null next means that no instruction follows the
    // current one.
    static void set_directives(XrRouteLayer& l, const Directive* current, int index, const Directive* next)
    {
        l.edit_guidance().edit().current_directive = current;
        l.edit_guidance().edit().current_directive_index = index;
        l.edit_guidance().edit().next_directive = next;
    }
    static void set_follow_up(XrRouteLayer& l, bool close, bool announced, bool chain)
    {
        l.edit_guidance().edit_announcement().close_follow_up = close;
        l.edit_guidance().edit_announcement().follow_up_announced = announced;
        l.edit_guidance().edit_announcement().chain = chain;
    }
    static bool follow_up_spoken(XrRouteLayer& l) { return l.get_guidance().announcement().follow_up_spoken; }
    static bool announced_far(XrRouteLayer& l) { return l.get_guidance().announcement().announced_far; }
    // Sets both inputs of the U-turn check together. The odometer is an absolute value, not an
    // increment, so a test may also move it backwards between cases.
    static void set_guidance(XrRouteLayer& l, int state, double odometer)
    {
        l.edit_guidance().set_state(state);
        l.set_odometer(odometer);
    }
    static const XrArray<XrString>& arrival_prompts(XrRouteLayer& l) { return l.get_speaker().get_arrival_prompts(); }
    // Lets a test loop over the optional-prompt flags by number. The index must be 0 to 4, in the
    // order of the array below; a flag added there needs the loops in VoiceSetFlagsFollowItsFiles
    // widened too.
    static bool flags(XrRouteLayer& l, int i)
    {
        const XrPromptSpeaker::XrVoiceFlags& v = l.get_speaker().get_flags();
        const bool f[] = {v.has_after, v.has_herel2, v.has_700, v.has_700y, v.has_01mile};
        return f[i];
    }
};

namespace {

using A = PromptLayerSetup;

std::uint32_t g_now = 100000;
// Time stands still unless a test moves g_now, so gaps between prompts and the choice of a variant
// are exact however long the playback really takes.
std::uint32_t test_clock()
{
    return g_now;
}

// The player that also keeps the paths of every sentence it was given.
class RecordingPlayer : public XrAudioPlayer {
public:
    bool make_wav_buffer(const XrSimpleArray<XrString>& names, std::unique_ptr<BYTE[]>& buffer,
                         std::uint32_t& size) override
    {
        std::vector<std::string> p;
        for (int i = 0; i < names.get_count(); ++i) {
            XrString n;
            names.get_item(i, n);
            p.push_back(xr_utf8(n));
        }
        // Recorded before the base class builds the buffer, so a sentence is listed here even if
        // making its sound fails.
        paths.push_back(p);
        return XrAudioPlayer::make_wav_buffer(names, buffer, size);
    }
    // A sentence stopped while it was still being heard.
    void stop() override
    {
        if (is_playing())
            ++cuts;
        XrAudioPlayer::stop();
    }
    std::vector<std::vector<std::string>> paths;
    int cuts = 0;
};

// Builds a directive from the words the announcements use and leaves the others as constructed.
// The codes used below are 3 for left, 5 for right, 6 for a U-turn and 14 for a roundabout exit.
Directive dir(int code, int w2 = 0, int w3 = 0, int w5 = 0, int l = 0)
{
    Directive d;
    d.words[Directive::W_CODE] = static_cast<std::uint32_t>(code);
    d.words[Directive::W_TURN_DATA] = static_cast<std::uint32_t>(w2);
    d.words[Directive::W_EXIT_GID] = static_cast<std::uint32_t>(w3);
    d.words[Directive::W_DISTANCE] = static_cast<std::uint32_t>(w5);
    d.words[Directive::W_JUNCTION_DISTANCE] = static_cast<std::uint32_t>(l);
    return d;
}

// Fixture with a complete coded voice set, a player whose sound goes to a capture, and a layer on
// the test clock with an empty route. A test asks the layer for prompts and compares said() with
// the words expected.
class RoutePromptsPlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock is a global that tests move, so each test has to start it again from the same
        // value.
        g_now = 100000;
        sounds = root.make_dirs("/usr/share/kestrova/sounds");
        // The voice files must be on disk before set_voice_folder below, because the layer derives
        // its flags, units and arrival prompts from what it finds in the folder.
        voice = std::make_unique<XrCodedVoiceSet>(sounds + "/eng");
        layer = std::make_unique<XrRouteLayer>(nullptr, nullptr, 1, &player, nullptr);
        layer->set_tick_source(test_clock);
        layer->set_voice_folder(XrString(L"eng"));
        // Announcements are silent for a route of mode 2, so the fixture starts with 0 and one
        // test switches it.
        route.route_mode = 0;
        A::set_route(*layer, &route);
    }
    void TearDown() override
    {
        // The route is a member of the fixture and not the layer's to delete, so it is detached
        // before the layer goes. The layer is then destroyed while the player it points to still
        // exists.
        A::set_route(*layer, nullptr);
        layer.reset();
    }

    std::vector<std::string> said() const { return voice->said(capture); }
    // Waits until done() holds (with a loop, running it); false after a
    // minute.
    static bool wait_until(const std::function<bool()>& done, bool loop)
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // With a loop, pending events are dispatched without sleeping and done() is asked again
        // after each; the 5 ms pause comes only when nothing was pending. The iteration does not
        // block, so the time limit is still checked.
        while (!done() && std::chrono::steady_clock::now() < give_up)
            if (!loop || !g_main_context_iteration(nullptr, FALSE))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Asked once more, so a condition that came true during the last pause still counts as
        // success.
        return done();
    }
    // Pass true when the player has been given an event loop: its events are then dispatched only
    // while this wait runs the loop.
    bool wait_quiet(bool loop = false)
    {
        return wait_until([this] { return !player.is_playing(); }, loop);
    }
    // A running total since the capture began, not the number since the last call, so expected
    // values have to include earlier cuts.
    int kills() const
    {
        int n = 0;
        for (const XrEsdLogLine& l : capture.log())
            n += l.what == "kill";
        return n;
    }

    // The order of these members matters: the capture and the host take their paths from root, so
    // root has to be constructed first, and it is destroyed last.
    XrTempRoot root;
    XrEsdCapture capture{root.dir() + "/capture"};
    std::string sounds;
    // The path is spelled out because sounds is only assigned in SetUp, after this member has been
    // constructed.
    XrTestRouteLayerHost host{root.dir() + "/usr/share/kestrova/sounds"};
    std::unique_ptr<XrCodedVoiceSet> voice;
    RecordingPlayer player;
    XrRouteInstructions route;
    std::unique_ptr<XrRouteLayer> layer;
};

TEST_F(RoutePromptsPlayTest, PromptsArePlayedFromTheVoiceSetFolderWithSlashes)
{
    // The clock stands at 100 s with no earlier prompt, so with the lead-in on "delay" would come
    // first and the two paths would not be the whole sentence.
    layer->set_delay_prompt_on(false);
    layer->play_prompts(L"300.wav", L"left.wav", nullptr);
    ASSERT_EQ(player.paths.size(), 1u);
    const std::string folder = sounds + "/eng/";
    EXPECT_EQ(player.paths[0], (std::vector<std::string>{folder + "300.wav", folder + "left.wav"}));
    EXPECT_EQ(said(), std::vector<std::string>{"300 left"});
}

TEST_F(RoutePromptsPlayTest, NothingIsPlayedWithVoicePromptsOffOrAnEmptyList)
{
    // The lead-in is still switched on here, so this also shows that an empty list does not play a
    // lead-in by itself.
    layer->play_prompts(nullptr, nullptr, nullptr);
    layer->set_voice_prompts_on(false);
    layer->play_prompts(L"left.wav", nullptr, nullptr);
    EXPECT_TRUE(player.paths.empty());
    EXPECT_TRUE(said().empty());
}

TEST_F(RoutePromptsPlayTest, LeadInOnlyAfterAQuietWhile)
{
    voice->write(sounds + "/eng", "left", 0, 80000); // 10 s: heard when "right" is asked for
    // The last prompt was at time 0; the clock stands at 100 s.
    layer->play_prompts(L"left.wav", nullptr, nullptr);
    // 3800 ms after "left" was asked for, and "left" is still being heard, so "right" follows
    // without a lead-in.
    g_now += 3800;
    layer->play_prompts(L"right.wav", nullptr, nullptr);
    // 3801 ms after "right" was asked for. Together with the quiet player this is enough for
    // "uturn" to get its lead-in.
    g_now += 3801;
    // The player is busy while the prompt plays: the lead-in comes once it
    // is quiet.
    ASSERT_TRUE(wait_quiet());
    layer->play_prompts(L"uturn.wav", nullptr, nullptr);
    EXPECT_EQ(said(), (std::vector<std::string>{"delay left", "right", "delay uturn"}));
}

// With the program's event loop a sentence being heard is heard whole: the
// traffic reroute sentence, the far announcement and a traffic warning asked
// for meanwhile follow in order, and "uturn" handed twice while it is heard
// is said once. The sentence said at the turn cuts the reroute sentence
// short, but not a U-turn, which is as urgent.
TEST_F(RoutePromptsPlayTest, SentenceHeardIsHeardWholeUnlessTheTurnIsDue)
{
    // 1 s each: heard while the next ones are asked for.
    voice->write(sounds + "/eng", "tf_warning", 200, 8000);
    voice->write(sounds + "/eng", "tf_reroute", 201, 8000);
    voice->write(sounds + "/eng", "uturn", 0, 8000);
    XrEventLoop loop;
    ASSERT_TRUE(player.set_event_loop(&loop));
    // The player belongs to the fixture and outlives the local loop. Declared after the loop, this
    // guard is destroyed before it and detaches the player even when an ASSERT leaves the test
    // early.
    struct Unloop {
        RecordingPlayer& p;
        ~Unloop() { p.set_event_loop(nullptr); }
    } unloop{player};
    layer->set_delay_prompt_on(false);
    const Directive left = dir(3, 0, 0, 1000);
    A::set_directives(*layer, &left, 1, nullptr);

    layer->play_prompts(L"tf_reroute.wav", nullptr, nullptr);
    layer->announce_far(&left, 300);
    layer->play_prompts(L"tf_warning.wav", nullptr, nullptr);
    EXPECT_EQ(said(), std::vector<std::string>{}); // the first is still being decoded
    ASSERT_TRUE(wait_quiet(true));
    EXPECT_EQ(said(), (std::vector<std::string>{"tf_reroute", "300 left", "tf_warning"}));
    EXPECT_EQ(kills(), 0);

    layer->play_prompts(L"uturn.wav", nullptr, nullptr);
    layer->play_prompts(L"uturn.wav", nullptr, nullptr);
    ASSERT_TRUE(wait_quiet(true));
    // Three sentences from the first part and one "uturn", although it was asked for twice.
    EXPECT_EQ(said().size(), 4u);
    EXPECT_EQ(said().back(), "uturn");
    EXPECT_EQ(kills(), 0);

    // At the turn: the reroute sentence is cut short, the U-turn is not.
    const struct {
        const wchar_t* heard;
        int kills;
    } cases[] = {{L"tf_reroute.wav", 1}, {L"uturn.wav", 1}};
    // The expected kills are totals: the first case raises the count from 0 to 1, and the second
    // leaves it at 1 because the U-turn is heard to its end.
    for (const auto& c : cases) {
        const std::size_t before = said().size();
        layer->play_prompts(c.heard, nullptr, nullptr);
        // The first sentence must have reached the capture before the turn is announced, otherwise
        // nothing would be playing that could be cut short.
        ASSERT_TRUE(wait_until([&] { return said().size() == before + 1; }, true));
        layer->announce_near(&left);
        ASSERT_TRUE(wait_quiet(true));
        // A sentence that was cut short still counts as said, so both cases add two: 4 to 6, then
        // 6 to 8.
        EXPECT_EQ(said().size(), before + 2);
        EXPECT_EQ(said().back(), "herel");
        EXPECT_EQ(kills(), c.kills) << xr_utf8(XrString(c.heard));
    }
}

TEST_F(RoutePromptsPlayTest, VoiceSetFlagsFollowItsFiles)
{
    // The full set has every optional prompt.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(A::flags(*layer, i)) << i;
    // The temporary object writes its files and is gone at once; the files stay in the folder for
    // the layer to find.
    XrCodedVoiceSet(sounds + "/bare", {"left", "dest"});
    layer->set_voice_folder(XrString(L"bare"));
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(A::flags(*layer, i)) << i;
}

// With setting 0 the units are 0 whatever the set holds. With 1 or 2 the files decide: a set with
// "01mile" gives 2, one with only "100y" gives 1, one with only "100" gives 0. A folder that is
// missing leaves the setting as it is.
TEST_F(RoutePromptsPlayTest, PromptUnitsFollowTheSettingAndTheVoiceSet)
{
    XrCodedVoiceSet(sounds + "/yards", {"100y", "left"});
    XrCodedVoiceSet(sounds + "/metres", {"100", "left"});
    const struct {
        const wchar_t* set;
        int setting;
        int want;
    } cases[] = {
        {L"eng", 0, 0},    {L"eng", 1, 2},    {L"eng", 2, 2},     {L"yards", 2, 1},
        {L"metres", 2, 0}, {L"metres", 0, 0}, {L"missing", 1, 1}, {L"missing", 2, 2},
    };
    for (const auto& c : cases) {
        // Set before the folder, since choosing a voice set already works out the units from the
        // host's setting, as the Ogg test below relies on.
        host.units = c.setting;
        layer->set_voice_folder(XrString(c.set));
        layer->update_prompt_units(c.setting);
        EXPECT_EQ(layer->get_prompt_units(), c.want) << xr_utf8(XrString(c.set)) << " " << c.setting;
        EXPECT_EQ(layer->get_display_units(), c.want);
        // This result depends on the setting alone: "eng" with setting 2 ends up with prompt units
        // 2, yet detection still answers 1.
        EXPECT_EQ(layer->detect_prompt_units(), c.setting != 0 ? 1 : 0);
    }
}

TEST_F(RoutePromptsPlayTest, OggPromptsCountForTheUnits)
{
    // A set of Ogg Vorbis files only: "01mile.ogg" speaks miles.
    const std::string set = root.make_dirs("/usr/share/kestrova/sounds/ogg");
    // Only the name counts for the units, so wave data under an Ogg name will do; it is never
    // played here.
    std::filesystem::copy_file(sounds + "/eng/01mile.wav", set + "/01mile.ogg");
    host.units = 1;
    layer->set_voice_folder(XrString(L"ogg"));
    EXPECT_EQ(layer->get_prompt_units(), 2);
}

TEST_F(RoutePromptsPlayTest, NearAnnouncementChainsTheNextInstruction)
{
    layer->set_delay_prompt_on(false);
    const Directive right = dir(5, 0, 0, 1150);
    const Directive left = dir(3, 0, 0, 1000);
    A::set_directives(*layer, &left, 3, &right);
    // Marks the right turn as close behind, already announced and to be chained, which makes the
    // near announcement of the left turn speak both in one sentence.
    A::set_follow_up(*layer, true, true, true);
    layer->announce_near(&left);
    EXPECT_TRUE(A::follow_up_spoken(*layer));
    // Spoken: no far announcement of the follow-up any more.
    layer->announce_far(&right, 150);
    EXPECT_EQ(said(), std::vector<std::string>{"herel then2 right"});
}

TEST_F(RoutePromptsPlayTest, AnnouncementsNeedTheOptionAndARouteThatIsNotOfKind2)
{
    layer->set_delay_prompt_on(false);
    const Directive left = dir(3, 0, 0, 1000);
    A::set_directives(*layer, &left, 1, nullptr);
    // One obstacle at a time: first the option off with an ordinary route, then the option on with
    // mode 2. The last two calls have neither and must speak, which shows that the silent calls
    // did not mark the instruction as announced.
    layer->set_option1(XrRouteLayer::OPTION_OFF);
    layer->announce_far(&left, 300);
    layer->announce_near(&left);
    layer->set_option1(XrRouteLayer::OPTION_ON);
    route.route_mode = 2;
    layer->announce_far(&left, 300);
    layer->announce_near(&left);
    EXPECT_TRUE(said().empty());
    route.route_mode = 0;
    layer->announce_far(&left, 300);
    g_now = 104500; // picks the second of the variants
    layer->announce_near(&left);
    EXPECT_EQ(said(), (std::vector<std::string>{"300 left", "herel2"}));
}

TEST_F(RoutePromptsPlayTest, FarAnnouncementOfAUturnSilencesTheNearOne)
{
    layer->set_delay_prompt_on(false);
    const Directive uturn = dir(6, 0, 0, 1000);
    A::set_directives(*layer, &uturn, 1, nullptr);
    layer->announce_far(&uturn, 300);
    layer->announce_near(&uturn);
    ASSERT_TRUE(wait_quiet()); // the same words are not said again while heard
    layer->announce_near(&uturn);
    // Three requests, two sentences: the near announcement asked for straight after the far one
    // adds nothing, but after the quiet it is spoken again.
    EXPECT_EQ(said(), (std::vector<std::string>{"uturn", "uturn"}));
}

TEST_F(RoutePromptsPlayTest, LeadInCheckPlaysTheLeadInBeforeARoundaboutExit)
{
    const Directive exit = dir(14, 0, 0, 1000);
    A::set_directives(*layer, &exit, 1, nullptr);
    layer->check_lead_in();
    layer->set_delay_prompt_on(false);
    layer->check_lead_in();
    // The first check plays the lead-in alone, with no words after it; the second, with the
    // lead-in switched off, adds nothing.
    EXPECT_EQ(said(), std::vector<std::string>{"delay"});
}

// The list starts with "dest.wav" and takes in names with one or two digits, in either case, as
// wave or Ogg files. "dest001.wav" has three digits and "dest01.mp3" another extension, so both
// stay out, and a name present in both formats is listed once.
TEST_F(RoutePromptsPlayTest, ArrivalPromptsOfTheVoiceSet)
{
    const std::string folder = sounds + "/arrive";
    XrCodedVoiceSet set(folder, {"dest"});
    set.write(folder, "dest01", 200);
    set.write(folder, "DEST02", 201);
    std::filesystem::copy_file(folder + "/dest01.wav", folder + "/dest01.ogg"); // the same prompt
    std::filesystem::copy_file(folder + "/dest01.wav", folder + "/dest9.ogg");
    std::filesystem::copy_file(folder + "/dest01.wav", folder + "/dest001.wav");
    std::filesystem::copy_file(folder + "/dest01.wav", folder + "/dest01.mp3");
    layer->set_voice_folder(XrString(L"arrive"));
    // Base names, as the directory order and the twin found first vary.
    std::vector<std::string> names;
    const auto& list = A::arrival_prompts(*layer);
    for (int i = 0; i < list.get_num_items(); ++i) {
        const std::string n = xr_utf8(*list.get_item_ptr(i));
        // The first entry keeps its extension because it is compared as "dest.wav"; the others
        // lose the last four characters, ".wav" or ".ogg".
        names.push_back(i == 0 ? n : n.substr(0, n.size() - 4));
    }
    ASSERT_FALSE(names.empty());
    // The first entry stays in place, since its position is part of what is tested. Capitals sort
    // before small letters, hence "DEST02" ahead of "dest01".
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dest.wav", "DEST02", "dest01", "dest9"}))
        << "dest01.ogg is the twin of dest01.wav";
    // One of them at random ("dest9.ogg" holds the samples of "dest01").
    layer->set_delay_prompt_on(false);
    layer->play_prompts(layer->choose_prompt(list, nullptr), nullptr, nullptr);
    // Decoded with this set rather than the fixture's said(), which knows the codes of "eng".
    const auto s = set.said(capture);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(s[0] == "dest" || s[0] == "dest01" || s[0] == "DEST02") << s[0];
}

TEST_F(RoutePromptsPlayTest, ArrivalPromptsAreKeptWhenTheFolderCannotBeRead)
{
    const auto before = A::arrival_prompts(*layer).get_num_items();
    // With at least two entries, a list kept from "eng" can be told from one that fell back to
    // "dest.wav" alone.
    ASSERT_GE(before, 2); // "dest.wav" and "dest2.wav"
    layer->set_voice_folder(XrString(L"missing"));
    EXPECT_EQ(A::arrival_prompts(*layer).get_num_items(), before);
}

// The four weights add up to 10000 and divide that span in order: tick 0 falls in the first 4000
// and gives a, 4000 is the first tick of b, and 9500 lies beyond 9000 and gives d.
TEST_F(RoutePromptsPlayTest, ChooseVariantReturnsTheArgument)
{
    const wchar_t* a = L"herel.wav";
    const wchar_t* b = L"herel2.wav";
    const wchar_t* c = L"herel.wav";
    const wchar_t* d = L"herel3.wav";
    const struct {
        std::uint32_t tick;
        const wchar_t* want;
    } cases[] = {{0, a}, {4000, b}, {5000, a}, {9500, d}};
    for (const auto& t : cases) {
        g_now = t.tick;
        EXPECT_EQ(layer->choose_variant(a, b, c, d, 4000, 1000, 4000, 1000), t.want) << t.tick;
    }
}

// The result tells whether the presence changed; the second argument allows the prompt. Three
// losses and gains are silent and only the last loss, with the prompt allowed, says "nogps".
TEST_F(RoutePromptsPlayTest, GpsPresenceChanges)
{
    layer->set_delay_prompt_on(false);
    EXPECT_FALSE(layer->set_gps_present(false, true)); // unchanged
    EXPECT_TRUE(layer->set_gps_present(true, true));
    EXPECT_FALSE(layer->set_gps_present(true, true));
    EXPECT_TRUE(layer->set_gps_present(false, false)); // lost, quietly
    EXPECT_TRUE(layer->set_gps_present(true, true));
    EXPECT_TRUE(layer->set_gps_present(false, true));
    EXPECT_FALSE(layer->get_gps_fix_valid());
    EXPECT_EQ(said(), std::vector<std::string>{"nogps"});
}

TEST_F(RoutePromptsPlayTest, NoFixEventPlaysItsPrompt)
{
    layer->set_delay_prompt_on(false);
    // The event number travels in the pointer argument itself and is not an address. The 7 in the
    // next call is no event with a prompt, so it adds nothing to what is said.
    layer->execute(nullptr, reinterpret_cast<void*>(XrRouteLayer::EVENT_NO_FIX));
    layer->execute(nullptr, reinterpret_cast<void*>(7));
    EXPECT_EQ(said(), std::vector<std::string>{"nogpsfix"});
}

TEST_F(RoutePromptsPlayTest, UturnWhenDrivingAwayFromTheRouteOncePerInstruction)
{
    layer->set_delay_prompt_on(false);
    const Directive left = dir(3, 0, 0, 1000);
    A::set_directives(*layer, &left, 1, nullptr);
    // The cases build on one another and must stay in this order. At 20 m off the route nothing
    // happens; at 21 m the prompt is spoken and announced_far is set, and at 40 m that flag keeps
    // it from being said again.
    const struct {
        const char* what;
        int state;
        double odometer;
        bool want_far;
    } cases[] = {
        {"on the route", XrRouteLayer::STATE_ON_ROUTE, 100, false},
        {"off the route before 21 m", XrRouteLayer::STATE_OFF_ROUTE, 20, false},
        {"off the route after 21 m", XrRouteLayer::STATE_OFF_ROUTE, 21, true},
        {"again", XrRouteLayer::STATE_OFF_ROUTE, 40, true},
    };
    for (const auto& c : cases) {
        A::set_guidance(*layer, c.state, c.odometer);
        layer->check_uturn();
        EXPECT_EQ(A::announced_far(*layer), c.want_far) << c.what;
    }
    EXPECT_EQ(said(), std::vector<std::string>{"uturn"});
}

} // namespace
