// What the game keeps between runs: the profile, high-score and option
// files (sound, damaged and hand-edited ones), saves cut short, the progress
// rules over profile files, and the name entry.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

#include "game/events.h"
#include "game/objects.h"
#include "game/profiles.h"
#include "game_fixture.h"
#include "input/gxinput.h"
#include "input/input.h"
#include "support/run_program.h"

using namespace ptep;

namespace {

// One profile of a profile file; states are given per era as a string of
// digits for levels 1.. (missing levels are 0).
struct fileprofile {
    std::string name = "ANNA";
    int difficulty = 1;
    int lives = 6;
    std::string prehistoric, medieval, future, bonus;
    int introseen = 0, messageshown = 0, masteredshown = 0, played = 0, pending = 0;
};

// Writes one line for the selected number, then 90 lines per profile: a "!" and the name, seven
// numbers, and 4 eras of 20 states. Tests compare saved files with this text byte for byte, so its
// order and its \r\n endings must stay exactly what the game writes.
std::string profilefile(int selected, const std::vector<fileprofile>& profiles) {
    std::ostringstream out;
    out << selected << "\r\n";
    for (const fileprofile& p : profiles) {
        out << "!\r\n" << p.name << "\r\n";
        // The file's order, not the struct's: lives come fifth, after the three shown flags, and
        // the pending score last.
        for (int v : {p.difficulty, p.introseen, p.messageshown, p.masteredshown, p.lives, p.played, p.pending})
            out << v << "\r\n";
        // A short string is filled up with zeros: "21" gives level 1 state 2, level 2 state 1 and
        // levels 3 to 20 state 0. Characters past the twentieth are left out.
        for (const std::string* era : {&p.prehistoric, &p.medieval, &p.future, &p.bonus})
            for (size_t level = 0; level < 20; ++level)
                out << (level < era->size() ? (*era)[level] : '0') << "\r\n";
    }
    return out.str();
}

// Levels 1..19 of an era in one state, level 20 in another.
std::string era19(char state, char twenty = '0') { return std::string(19, state) + twenty; }

// Binary mode keeps the \r\n pairs for exact comparison. A file that cannot be opened gives an
// empty string, so comparing with a non-empty text also checks that the file exists.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Gives each test an empty save folder and cleared profile and score globals. Tests put files in
// place with putsave, act inside run, and read the results back with file once run has returned.
// Globals survive from one run to the next within a test, so a later run can go on from what an
// earlier one left in memory.
class Saves : public GameFolder {
protected:
    void SetUp() override {
        // Must come first: the relative "save" below and the path built from dir_ name the same
        // folder only when dir_ is the working directory.
        GameFolder::SetUp();
        std::filesystem::create_directories("save");
        save_ = dir_ + "/save/";
        // Kept so that TearDown can put the real rename back after a test that swapped in a
        // failing one; otherwise the saves of later tests would fail too.
        realrename = savefilerename;
        playerprofiles.clear();
        playerprofiletexts.clear();
        // The current profile points into playerprofiles, so it must not outlive the clearing of
        // that list.
        currentplayerprofile = nullptr;
        highscoretable.clear();
    }
    void TearDown() override {
        savefilerename = realrename;
        playerprofiles.clear();
        playerprofiletexts.clear();
        currentplayerprofile = nullptr;
        GameFolder::TearDown();
    }
    // Runs body inside the runtime with the save folder of this test.
    void run(std::function<void()> body) {
        body_ = std::move(body);
        current_ = this;
        // The function handed over captures nothing, so it finds the test and its body through the
        // static current_. The save path and the saving switch are set before the body, since
        // loads and saves depend on them.
        const RecordingSink sink = runMain([] {
            appdatadir = current_->save_;
            savingenabled = 1;
            current_->body_();
        });
        for (const std::string& m : sink.messages) EXPECT_NE(m.front(), '!') << m;  // no runtime error
    }
    std::string file(const std::string& name) const { return slurp(save_ + name); }
    void putsave(const std::string& name, const std::string& bytes) const { put(save_ + name, bytes); }

    std::string save_;
    std::function<void()> body_;
    static inline Saves* current_ = nullptr;
    // Static so that test bodies without captures can use it to put the real rename back in the
    // middle of a test.
    static inline int (*realrename)(const std::string&, const std::string&) = nullptr;
};

// Replaces the last step of a save. It reports failure and touches neither path, which leaves the
// disk as it would be if the game had stopped just before the new file took the old one's place.
int failingrename(const std::string&, const std::string&) { return -1; }

}  // namespace

// ---------------------------------------------------------------- profile file

TEST_F(Saves, ProfilesRoundTripAndTheSelectedNumberPicksByPosition) {
    fileprofile a, b, c;
    a.name = "ANNA";
    b.name = "BO";
    b.difficulty = 2;
    b.lives = 3;
    b.pending = 1234;
    b.prehistoric = "1212";
    // Nineteen zeros and then a 2, which lands in the last slot, level 20.
    b.bonus = "00000000000000000002";
    c.name = "CY";
    struct selcase {
        int stored;
        int expected;
    };
    // Stored numbers are positions from 1, brought into range on load: 0 becomes 1, and 9 with
    // three profiles becomes 3.
    for (const selcase& s : {selcase{0, 1}, selcase{1, 1}, selcase{2, 2}, selcase{3, 3}, selcase{9, 3}}) {
        putsave("playerprofiles.txt", profilefile(s.stored, {a, b, c}));
        run([&] {
            loadplayerprofiles();
            // The list still holds the three profiles of the round before, so a count of 3 in each
            // round also shows that loading replaces the list instead of adding to it.
            EXPECT_EQ(countplayerprofiles(), 3);
            EXPECT_EQ(selectedplayerprofile(), s.expected) << "stored " << s.stored;
            EXPECT_EQ(playerprofileenterfromstart, 0);
        });
    }
    putsave("playerprofiles.txt", profilefile(2, {a, b, c}));
    run([&] {
        loadplayerprofiles();
        const playerprofile* p = playerprofileat(2);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, "BO");
        EXPECT_EQ(p->difficulty, 2);
        EXPECT_EQ(p->lives, 3);
        EXPECT_EQ(p->pendingscore, 1234);
        EXPECT_EQ(p->prehistoric[1], 1);
        EXPECT_EQ(p->prehistoric[2], 2);
        EXPECT_EQ(p->bonus[20], 2);
        saveplayerprofiles();
    });
    // Nothing was changed between load and save, so the bytes must match, the selected number 2
    // included. A sound file gets no backup, and the temporary file is gone after the rename.
    EXPECT_EQ(file("playerprofiles.txt"), profilefile(2, {a, b, c}));
    EXPECT_FALSE(std::filesystem::exists(save_ + "playerprofiles.txt.bak"));
    EXPECT_FALSE(std::filesystem::exists(save_ + "playerprofiles.txt.tmp"));
}

TEST_F(Saves, NoProfileFileOpensTheNameEntryAndSavingOffWritesNothing) {
    run([] {
        loadplayerprofiles();
        EXPECT_EQ(countplayerprofiles(), 0);
        EXPECT_EQ(currentplayerprofile, nullptr);
        EXPECT_EQ(playerprofileenterfromstart, 1);
        // The defaults of a missing score file.
        ASSERT_EQ(highscoretable.size(), 5u);
        // highscores(rank, difficulty) gives a position counted from 1, with 0 for no entry, hence
        // the - 1 for the index. SetUp emptied the table, so these five entries come from
        // loadplayerprofiles, which loads the scores as well.
        EXPECT_EQ(highscoretable[size_t(highscores(1, 1) - 1)].name, "Quillo");
        EXPECT_EQ(highscoretable[size_t(highscores(5, 1) - 1)].score, 1000);
        savingenabled = 0;
        saveplayerprofiles();
        configsave();
    });
    EXPECT_TRUE(std::filesystem::is_empty(save_));
}

TEST_F(Saves, FreshProfileLivesFollowTheDifficultyAtTheNextLevelLoad) {
    run([] {
        for (int d : {0, 1, 2}) {
            playerprofile p;
            p.difficulty = d;
            // Zero lives mean "not given yet". The refill then gives 8, 6 or 4 for difficulty 0, 1
            // or 2, and leaves any other count alone, even a single life.
            EXPECT_EQ(p.lives, 0);
            refillprofilelives(&p);
            EXPECT_EQ(p.lives, 8 - 2 * d);
            p.lives = 1;
            refillprofilelives(&p);
            EXPECT_EQ(p.lives, 1);
        }
        // A null profile is accepted and nothing happens.
        refillprofilelives(nullptr);
    });
}

// Damaged and hand-edited files load as far as they are sound; the file is
// kept as a backup the first time the game writes over it.
TEST_F(Saves, DamagedProfileFilesLoadWhatIsSoundAndAreKeptAsBackup) {
    fileprofile good;
    good.name = "GOOD";
    good.prehistoric = "21";
    std::string full = profilefile(1, {good});
    std::string negatives = full;
    // The 9 bytes replaced are GOOD, \r\n, the digit and \r\n. Including the name makes sure the
    // difficulty is hit and not another line holding a 1.
    negatives.replace(negatives.find("GOOD\r\n1\r\n"), 9, "GOOD\r\n-1\r\n");  // difficulty -1
    std::string longname = profilefile(1, {good});
    longname.replace(longname.find("GOOD"), 4, std::string(40, 'X'));
    std::vector<fileprofile> many(12, good);
    std::string states = full;
    // The pattern matches only at the first two prehistoric states and the zero after them,
    // because the numbers before them hold no 2.
    states.replace(states.find("\r\n2\r\n1\r\n0"), 9, "\r\n7\r\n1\r\n0");  // prehistoric 1 = 7

    struct damaged {
        const char* what;
        std::string bytes;
        int count;        // profiles read
        int difficulty;   // of the first one
        int firststate;   // prehistoric level 1 of the first one
        std::string name; // of the first one
    };
    // The whole file has 273 bytes. A third is 91: 33 up to the pending score, then 19 complete
    // states and the digit of the twentieth, so level 1 is still read as 2. The cut at 13 keeps
    // the name and a bare difficulty digit. Values out of range fall back: difficulty -1 to 1,
    // state 7 to 0. The garbage needs its explicit length because it contains a zero byte.
    const std::vector<damaged> cases = {
        {"empty", "", 0, 0, 0, ""},
        {"garbage", std::string("\x01\xff\x00zz\n!\n", 8) + std::string(3000, '\xee'), 1, 1, 0,
         std::string(size_t(kMaxNameLength), '\xee')},
        {"cut in the middle", full.substr(0, full.size() / 3), 1, 1, 2, "GOOD"},
        {"cut after the name", profilefile(1, {good}).substr(0, 13), 1, 1, 0, "GOOD"},
        {"negative difficulty", negatives, 1, 1, 2, "GOOD"},
        {"long name", longname, 1, 1, 2, "XXXXXXXXXXXX"},
        {"state out of range", states, 1, 1, 0, "GOOD"},
        {"too many profiles", profilefile(40, many), kMaxProfiles, 1, 2, "GOOD"},
        {"selected not a number", "first\r\n" + full.substr(3), 1, 1, 2, "GOOD"},
    };
    for (const damaged& c : cases) {
        SCOPED_TRACE(c.what);
        // A backup left by the case before would stay in place, and the comparison at the end
        // would then see the wrong bytes.
        std::filesystem::remove(save_ + "playerprofiles.txt.bak");
        putsave("playerprofiles.txt", c.bytes);
        run([&] {
            loadplayerprofiles();
            EXPECT_EQ(countplayerprofiles(), c.count);
            if (c.count) {
                const playerprofile* p = playerprofileat(1);
                // The crowded file asks for profile 40, which is brought down to the last one
                // kept, the tenth. The other cases end up on the first.
                EXPECT_EQ(currentplayerprofile, playerprofileat(c.what == std::string("too many profiles") ? 10 : 1));
                EXPECT_EQ(p->name, c.name);
                EXPECT_EQ(p->difficulty, c.difficulty);
                EXPECT_EQ(p->prehistoric[1], c.firststate);
                EXPECT_GE(p->lives, 0);
            } else {
                // A file with no profile in it is treated like a missing one: the player is asked
                // for a name.
                EXPECT_EQ(playerprofileenterfromstart, 1);
            }
            saveplayerprofiles();
            saveplayerprofiles();  // the backup is made once, from the damaged file
        });
        EXPECT_EQ(file("playerprofiles.txt.bak"), c.bytes);
    }
}

TEST_F(Saves, ASaveCutShortBeforeTheRenameLeavesThePreviousFileIntact) {
    fileprofile p;
    p.name = "KEEP";
    p.prehistoric = "1";
    const std::string old = profilefile(1, {p});
    putsave("playerprofiles.txt", old);
    putsave("config.dat", std::string(20, '\0'));
    run([] {
        loadplayerprofiles();
        configload();
        // Both files get a change in memory (the flag below differs from the zero stored in
        // config.dat), so a save that did get through would alter the bytes compared afterwards.
        currentplayerprofile->prehistoric[2] = 2;
        currentplayerprofile->name = "CHANGED";
        isfullscreen = 1;
        // Swapped in after the loads, so that only the two saves below meet the failing rename.
        savefilerename = failingrename;
        saveplayerprofiles();
        configsave();
    });
    EXPECT_EQ(file("playerprofiles.txt"), old);
    EXPECT_EQ(file("config.dat"), std::string(20, '\0'));
    // The game goes on with what it has, and the next save that completes
    // puts it in place.
    run([] {
        savefilerename = realrename;
        // Saves before loading: the changed profile is still in memory from the first run. The
        // load that follows replaces it, so the name and state checked next come from the file.
        saveplayerprofiles();
        loadplayerprofiles();
        EXPECT_EQ(currentplayerprofile->name, "CHANGED");
        EXPECT_EQ(currentplayerprofile->prehistoric[2], 2);
    });
}

// ---------------------------------------------------------------- configuration

TEST_F(Saves, ConfigurationDefaultsRoundTripAndDamage) {
    run([] {
        configload();  // no file
        EXPECT_EQ(isfullscreen, 1);
        EXPECT_EQ(displaycursor, 0);
        EXPECT_EQ(ismusicon, 1);
        EXPECT_EQ(musicvolumeconf, 1.0f);
        isfullscreen = 0;
        ismusicon = 0;
        musicvolumeconf = 0.25f;
        soundvolumeconf = 0.5f;
        displaycursor = 1;
        configsave();
        // Values that neither the file nor the defaults contain, so a flag that configload left
        // alone would show.
        isfullscreen = ismusicon = displaycursor = 7;
        configload();
        EXPECT_EQ(isfullscreen, 0);
        EXPECT_EQ(ismusicon, 0);
        EXPECT_EQ(musicvolumeconf, 0.25f);
        EXPECT_EQ(soundvolumeconf, 0.5f);
        EXPECT_EQ(displaycursor, 1);
    });
    const std::string bytes = file("config.dat");
    // Five fields of 4 bytes each. The music flag starts at byte 4 and the music volume at byte 8,
    // which the damaged file below relies on.
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x00\x00\x80\x3e", 4));  // 0.25, little-endian

    // Short, and with a volume that is not a number and a flag of 5.
    float nan = std::nanf("");
    // Twelve bytes hold just the first three fields, so the sound volume and the cursor flag are
    // missing from the file.
    std::string damaged(12, '\0');
    damaged[4] = 5;
    std::memcpy(&damaged[8], &nan, 4);
    putsave("config.dat", damaged);
    run([] {
        // Set to 1 first, so the 0 expected after the load shows that a field missing from the
        // file gets its default and does not keep its old value.
        displaycursor = 1;
        configload();
        EXPECT_EQ(isfullscreen, 0);
        EXPECT_EQ(ismusicon, 1);
        EXPECT_EQ(musicvolumeconf, 1.0f);
        EXPECT_EQ(displaycursor, 0);
        configsave();
    });
    EXPECT_EQ(file("config.dat.bak"), damaged);
    EXPECT_EQ(file("config.dat").size(), 20u);
}

// ---------------------------------------------------------------- high scores

TEST_F(Saves, HighScoresPlaceTiesAfterAndKeepOnlyTheTopTenInTheFile) {
    std::string text = "!easy\r\n";
    // P1 gets 1000, and each following player 100 less, down to P10 with 100; P6 therefore has
    // 500.
    for (int i = 1; i <= 10; ++i) text += "P" + std::to_string(i) + "," + std::to_string(1100 - 100 * i) + "\r\n";
    text += "!medium\r\n!hard\r\nH1,50\r\n";
    putsave("highscores.txt", text);
    fileprofile p;
    p.name = "NEW";
    // Profiles count difficulty from 0 and the score table from 1, so this one's score goes to
    // table 1, the "!easy" part of the file.
    p.difficulty = 0;
    p.pending = 500;  // equal to P6
    putsave("playerprofiles.txt", profilefile(1, {p}));
    run([] {
        loadplayerprofiles();
        addtohighscores();
        // The pending score is cleared once it is in the table, so another call cannot enter it a
        // second time.
        EXPECT_EQ(currentplayerprofile->pendingscore, 0);
        auto at = [](int rank, int d) { return highscoretable[size_t(highscores(rank, d) - 1)]; };
        EXPECT_EQ(at(6, 1).name, "P6");
        // An equal score goes below the one already there: P6 stays sixth, NEW is seventh, and P7
        // to P10 each move down one place, leaving P10 eleventh.
        EXPECT_EQ(at(7, 1).name, "NEW");
        EXPECT_EQ(at(10, 1).name, "P9");
        // Ten easy entries, the new one and H1. The cut to ten per difficulty happens when the
        // file is written, not when a score is added.
        EXPECT_EQ(highscoretable.size(), 12u);  // P10 is still there, beyond the ten
        EXPECT_EQ(at(1, 3).name, "H1");
        EXPECT_EQ(highscores(1, 2), 0);
        saveplayerprofiles();
    });
    const std::string saved = file("highscores.txt");
    EXPECT_NE(saved.find("P6,500\r\nNEW,500\r\nP7,400"), std::string::npos);
    EXPECT_EQ(saved.find("P10"), std::string::npos);
    // A difficulty without scores still gets its header line.
    EXPECT_NE(saved.find("!medium\r\n!hard\r\nH1,50\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(save_ + "highscores.txt.bak"));
}

TEST_F(Saves, DamagedHighScoreLinesAreSkipped) {
    // Three entries survive: the 30 L's, shortened to the longest name allowed, OK, and the last
    // line, whose empty name is accepted. A missing comma, a negative score, a word and a number
    // too large for an int each cost just their own line.
    const std::string damaged = "!easy\r\nNOCOMMA\r\nNEG,-5\r\nWORD,abc\r\n" + std::string(30, 'L') +
                                ",70\r\nOK,60\r\n!hard\r\nHH,99999999999\r\n,5\r\n";
    putsave("highscores.txt", damaged);
    run([] {
        highscoresload();
        ASSERT_EQ(highscoretable.size(), 3u);
        const highscore& first = highscoretable[size_t(highscores(1, 1) - 1)];
        EXPECT_EQ(first.name, std::string(size_t(kMaxNameLength), 'L'));
        EXPECT_EQ(first.score, 70);
        EXPECT_EQ(highscoretable[size_t(highscores(2, 1) - 1)].name, "OK");
        EXPECT_EQ(highscoretable[size_t(highscores(1, 3) - 1)].score, 5);
        highscoressave();
    });
    EXPECT_EQ(file("highscores.txt.bak"), damaged);
}

// ---------------------------------------------------------------- progress

TEST_F(Saves, ProgressRulesOverProfileFiles) {
    enum query { PRE, MED, FUT, BON, PRECOMPLETE, PRESUPER, MASTERED, VELKA, TOLLO, HULMER };
    // The argument is a level number. The last four queries take none, and their rows give 0.
    struct check {
        query q;
        int arg;
        int expected;
    };
    struct row {
        const char* what;
        fileprofile profile;
        std::vector<check> checks;
    };
    auto prof = [](std::string pre, std::string med = "", std::string fut = "", std::string bon = "") {
        fileprofile p;
        p.prehistoric = std::move(pre);
        p.medieval = std::move(med);
        p.future = std::move(fut);
        p.bonus = std::move(bon);
        return p;
    };
    // In "a gap", level 3 is done but neither 3 nor 4 is open: the chain from level 1 must be
    // unbroken. The bonus era needs levels 1 to 19 of the three others. For mastery each of those
    // must be 2, and level 20 counts only once it is won: left at 0 it does no harm, but a 1 there
    // takes mastery away.
    const std::vector<row> rows = {
        {"fresh", prof(""),
         {{PRE, 1, 1}, {PRE, 2, 0}, {MED, 1, 1}, {BON, 1, 0}, {MASTERED, 0, 0}, {VELKA, 0, 0}}},
        {"first three done", prof("121"),
         {{PRE, 4, 1}, {PRE, 5, 0}, {PRECOMPLETE, 1, 1}, {PRESUPER, 1, 0}, {PRESUPER, 2, 1}, {PRECOMPLETE, 4, 0}}},
        {"a gap", prof("101"), {{PRE, 2, 1}, {PRE, 3, 0}, {PRE, 4, 0}}},
        {"velka's level", prof(era19('1')), {{VELKA, 0, 1}, {TOLLO, 0, 0}, {HULMER, 0, 0}, {PRE, 20, 1}}},
        {"nineteen of each, all hearts", prof(era19('2'), era19('2'), era19('2')),
         {{BON, 1, 1}, {BON, 20, 1}, {MASTERED, 0, 1}, {TOLLO, 0, 1}, {HULMER, 0, 1}}},
        {"one level without every heart", prof(era19('2', '1'), era19('2'), era19('2')),
         {{BON, 1, 1}, {MASTERED, 0, 0}}},
        {"future 19 missing", prof(era19('2'), era19('2'), std::string(18, '2')),
         {{BON, 1, 0}, {MASTERED, 0, 0}, {FUT, 19, 1}, {FUT, 20, 0}, {HULMER, 0, 0}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        putsave("playerprofiles.txt", profilefile(1, {r.profile}));
        run([&] {
            loadplayerprofiles();
            // A file outside the tutorial, because there the characters are available whatever the
            // profile says.
            currentxmlfile = "mainmenu";
            for (const check& c : r.checks) {
                // Not a value that any row expects, so a query missing from the switch would fail.
                int got = -1;
                switch (c.q) {
                    case PRE: got = prehistoricavailable(c.arg); break;
                    case MED: got = medievalavailable(c.arg); break;
                    case FUT: got = futureavailable(c.arg); break;
                    case BON: got = bonusavailable(c.arg); break;
                    case PRECOMPLETE: got = prehistoriccomplete(c.arg); break;
                    case PRESUPER: got = prehistoricsupercomplete(c.arg); break;
                    case MASTERED: got = masteredfirstthreeworlds(); break;
                    case VELKA: got = velkaavailable(); break;
                    case TOLLO: got = mrtolloavailable(); break;
                    case HULMER: got = hulmeravailable(); break;
                }
                EXPECT_EQ(got, c.expected) << "query " << c.q << " arg " << c.arg;
            }
        });
    }
    // The three characters are always there in the tutorial.
    run([] {
        // The profile of the last row is still loaded. Hulmer was not available with it, so the 1
        // comes from the tutorial path alone.
        currentxmlfile = "levels\\tutorial\\tutorial";
        EXPECT_EQ(velkaavailable(), 1);
        EXPECT_EQ(hulmeravailable(), 1);
    });
}

TEST_F(Saves, StoryButtonsAndMessagesFollowTheProfile) {
    putsave("playerprofiles.txt", profilefile(1, {[] {
                                                      fileprofile p;
                                                      p.prehistoric = "21";
                                                      return p;
                                                  }()}));
    run([] {
        loadplayerprofiles();
        const std::string button = "prehistoric_story_empty";
        struct buttoncase {
            int count;
            std::string model;
            int glow;
        };
        for (const buttoncase& c : {buttoncase{1, "story_spticked", 0}, buttoncase{2, "story_tticked", 0},
                                    buttoncase{3, button, 1}, buttoncase{4, "story_llocked", 0}}) {
            // The button's level comes from this counter, not from its name. With states "21",
            // level 1 shows the all-hearts tick, level 2 the plain tick, level 3 is the next to
            // play and glows, and level 4 is locked.
            levelcountprehistoric = c.count;
            EXPECT_EQ(storymodelname(button), c.model) << c.count;
            EXPECT_EQ(buttonglow(button), c.glow) << c.count;
        }
        levelcountprehistoric = 0;
        EXPECT_EQ(storymodelname("text_prehistoric_empty"), "text_prehistoric_empty");
        EXPECT_EQ(storymodelname("storyinstructions"), "storyinstructions");
        currentplayerprofile->played = 1;
        EXPECT_EQ(storymodelname("storyinstructions"), "prehistoric_story_lempty");
        EXPECT_EQ(storymodelname("storymessage"), "prehistoric_story_lempty");

        // Bonus era open but not mastered: the completion message once.
        playerprofile& p = *currentplayerprofile;
        for (std::vector<int>* era : {&p.prehistoric, &p.medieval, &p.future})
            for (int n = 1; n <= 19; ++n) (*era)[size_t(n)] = 1;
        // Asking for the message also marks it as shown in the profile, so the same call then
        // gives the empty model. The order and number of these calls are therefore part of the
        // test.
        EXPECT_EQ(storymodelname("storymessage"), "completemessage");
        EXPECT_EQ(storymodelname("storymessage"), "prehistoric_story_lempty");
        // Mastered later: the super message once.
        for (std::vector<int>* era : {&p.prehistoric, &p.medieval, &p.future})
            for (int n = 1; n <= 19; ++n) (*era)[size_t(n)] = 2;
        EXPECT_EQ(storymodelname("storymessage"), "supermessage");
        EXPECT_EQ(storymodelname("storymessage"), "prehistoric_story_lempty");
        // Mastered before any message: the mastered message, then the super one.
        p.messageshown = p.masteredshown = 0;
        EXPECT_EQ(storymodelname("storymessage"), "masteredmessage");
        EXPECT_EQ(storymodelname("storymessage"), "supermessage");

        // A won level: 2 with every heart, never lowered.
        recordlevelwon(2, 20, 0);
        // The arguments are era (2 is medieval), level and whether every heart was found. The
        // state goes from 0 to 1, then to 2, and a later win without the hearts leaves it at 2.
        EXPECT_EQ(p.medieval[20], 1);
        recordlevelwon(2, 20, 1);
        recordlevelwon(2, 20, 0);
        EXPECT_EQ(p.medieval[20], 2);
        recordlevelwon(2, 21, 1);  // no such level: nothing
        recordlevelwon(9, 1, 1);
    });
}

// ---------------------------------------------------------------- name entry

TEST_F(Saves, NameEntryNeedsTwoLettersAndTakesOnlyLettersAndDigits) {
    run([] {
        playerprofileenterfromstart = 1;
        // An alias for the game's own entry buffer: playerprofileenterokhit takes no argument and
        // reads what is typed here.
        std::string& name = playerprofileentered;
        name.clear();
        playerprofiletypekey(name, 'q');
        // Enter is reported by the return value and adds nothing to the name. Confirming is a
        // separate call, and that is where the minimum of two characters is checked.
        EXPECT_EQ(playerprofiletypekey(name, 13), 1);
        playerprofileenterokhit();
        EXPECT_EQ(countplayerprofiles(), 0);  // one letter: nothing happens
        EXPECT_EQ(name, "Q");
        for (int key : {int('-'), int(' '), 200, 27, int('7')}) playerprofiletypekey(name, key);
        EXPECT_EQ(name, "Q7");
        EXPECT_EQ(playerprofiletypekey(name, 10), 1);
        playerprofileenterokhit();
        ASSERT_EQ(countplayerprofiles(), 1);
        EXPECT_EQ(currentplayerprofile->name, "Q7");
        EXPECT_EQ(currentplayerprofile->difficulty, 1);
        // The value depends on where the entry was opened: -10 at start-up, -8 otherwise.
        // Confirming also resets the start-up flag, which is why the second profile below gets -8.
        EXPECT_EQ(endlevelskips, -10);
        EXPECT_EQ(playerprofileenterfromstart, 0);

        // Twelve characters at most; Backspace removes one.
        for (int i = 0; i < 20; ++i) playerprofiletypekey(name, 'a' + i);
        // The name starts at A because confirming emptied the buffer; the Q7 typed before is gone.
        EXPECT_EQ(name, "ABCDEFGHIJKL");
        playerprofiletypekey(name, 8);
        EXPECT_EQ(name, "ABCDEFGHIJK");
        name = "Z";
        playerprofiletypekey(name, 8);
        EXPECT_EQ(name, "");
        // With an empty name Enter is not reported at all, unlike with the single letter above.
        EXPECT_EQ(playerprofiletypekey(name, 13), 0);
        playerprofiletypekey(name, 8);  // nothing left to remove
        name = "AB";
        playerprofileenterokhit();
        EXPECT_EQ(endlevelskips, -8);  // not from start-up
        EXPECT_EQ(selectedplayerprofile(), 2);
    });
}

TEST_F(Saves, ProfileListNewDeleteAndSelect) {
    run([] {
        playerprofilemenunew();
        // Marks the first profile, so that the deletion below can be seen to remove this one and
        // not another.
        currentplayerprofile->name = "ONE";
        for (int i = 0; i < 10; ++i) playerprofilemenunew();
        EXPECT_EQ(countplayerprofiles(), 9);  // no more than nine from the menu
        EXPECT_EQ(playerprofiletextcount(), 9);
        EXPECT_EQ(anyplayerprofilesediting(), 1);
        // Row n of the list sits at 48 - 8n, so the ninth is at -24.
        EXPECT_EQ(playerprofiletexts.back().yoffset, 48 - 8 * 9);
        playerprofilemenuedit();
        EXPECT_EQ(std::count_if(playerprofiletexts.begin(), playerprofiletexts.end(),
                                [](const playerprofiletext& t) { return t.editing; }),
                  1);
        selectprofilefrom(1);
        EXPECT_EQ(selectedplayerprofile(), 1);
        selectprofilefrom(12);  // no such profile: the selection stays
        EXPECT_EQ(selectedplayerprofile(), 1);
        playerprofilemenudelete();  // the first goes, the new first is selected
        EXPECT_EQ(countplayerprofiles(), 8);
        EXPECT_EQ(selectedplayerprofile(), 1);
        EXPECT_NE(playerprofileat(1)->name, "ONE");
        selectplayerprofile(5);
        playerprofilemenudelete();
        // Deleting moves the selection up one place, from 5 to 4, except at the top, where it
        // stays at 1.
        EXPECT_EQ(selectedplayerprofile(), 4);
        while (countplayerprofiles() > 1) playerprofilemenudelete();
        playerprofilemenudelete();  // the last profile stays
        EXPECT_EQ(countplayerprofiles(), 1);
        EXPECT_EQ(playerprofiletextcount(), 1);
        // Each text keeps a pointer to its profile, so the texts must be brought up to date when a
        // profile is deleted.
        for (const playerprofiletext& t : playerprofiletexts) EXPECT_EQ(t.profile, currentplayerprofile);
    });
}

TEST_F(Saves, NameEntryTakesTheTypedKeysOnlyWhileItsScreenIsUp) {
    run([] {
        // Sends a press and a release the way a device does. The code names the key, and plainChar
        // carries the character that goes into the name.
        auto type = [](int code, int ch) {
            gxInputEvent e;
            e.type = gxInputEventType::KeyDown;
            e.code = code;
            e.plainChar = int16_t(ch);
            gxInput()->onInputEvent(e);
            e.type = gxInputEventType::KeyUp;
            gxInput()->onInputEvent(e);
        };
        playerprofileentered.clear();
        playerprofileenterfromstart = 1;
        type(16, 'q');
        playerprofileenterupdate();  // no name-entry screen: the key stays unread
        EXPECT_EQ(playerprofileentered, "");
        // Throws away the unread q. Left in the queue, it would join the next one as "QQ", and
        // Enter would then create a profile.
        FlushKeys();

        object3d& backing = objects.emplace_back();
        // The entry screen counts as open when an object with this name and model exists.
        backing.name = backing.model = "enternamebacking";
        type(16, 'q');
        type(28, 13);
        playerprofileenterupdate();
        // One update takes both waiting keys: the q goes into the name, and the Enter is refused
        // for a single letter. The Q stays, so the b typed next makes it QB.
        EXPECT_EQ(playerprofileentered, "Q");
        EXPECT_EQ(countplayerprofiles(), 0);
        type(48, 'b');
        type(28, 13);
        playerprofileenterupdate();
        ASSERT_EQ(countplayerprofiles(), 1);
        EXPECT_EQ(currentplayerprofile->name, "QB");
        EXPECT_EQ(endlevelskips, -10);
        // The object list is global and the fixture does not clear it, so the backing has to be
        // removed here.
        objects.clear();
    });
}

TEST_F(Saves, MenuActionsReachProfilesScoresAndTheFinishedLevel) {
    fileprofile a, b;
    a.name = "AA";
    b.name = "BB";
    putsave("playerprofiles.txt", profilefile(1, {a, b}));
    run([] {
        loadplayerprofiles();
        // Runs an action by its number through doeventaction, as a menu event would.
        auto fire = [](int code, const std::string& parameter = "") {
            event3d ev;
            ev.action = code;
            ev.parameter = parameter;
            doeventaction(ev);
        };
        fire(1032);  // select_profile2
        EXPECT_EQ(selectedplayerprofile(), 2);
        fire(3006);
        EXPECT_EQ(shownscoretable, 3);
        createplayerprofiletext();
        createplayerprofiletext();
        EXPECT_EQ(playerprofiletextcount(), 2);
        fire(14);  // leaving the profile list drops its texts
        EXPECT_EQ(playerprofiletextcount(), 0);

        // A won level with every heart marks it 2 and is saved at once.
        currentxmlfile = "levels\\medieval\\7";
        wonlevel = 1;
        // As many hearts found as the level holds, so the state becomes 2. Era and level are read
        // from the file name: medieval 7 leads on to zone 2, level 8.
        heartscollected = totalhearts = 3;
        fire(1001);
        EXPECT_EQ(currentplayerprofile->medieval[7], 2);
        EXPECT_EQ(nextlevelzone, 2);
        EXPECT_EQ(nextlevelnumber, 8);
        // Not won: nothing is marked.
        currentxmlfile = "levels\\future\\3";
        wonlevel = 0;
        fire(1001);
        EXPECT_EQ(currentplayerprofile->future[3], 0);
    });
    fileprofile saved = b;
    // The 2 is at the seventh place, for level 7. The file also has 2 as the selected number, from
    // the menu action at the start, while the level that was not won leaves no trace.
    saved.medieval = "0000002";
    EXPECT_EQ(file("playerprofiles.txt"), profilefile(2, {a, saved}));
}

TEST_F(Saves, ProfilesAreSavedAtLevelEndsDifficultyChangesAndTheEndOnly) {
    const std::string path = save_ + "playerprofiles.txt";
    static std::string afterentry, afterdifficulty, afterlevel;
    // Starts as true, so the check at the end fails if the body never gets as far as setting it.
    static bool savedafterentry = true;
    run([path] {
        auto fire = [](int code) {
            event3d ev;
            ev.action = code;
            doeventaction(ev);
        };
        loadplayerprofiles();
        // A name confirmed in the entry: the profile exists, the file not yet.
        playerprofileentered = "ANNA";
        playerprofileenterokhit();
        savedafterentry = std::filesystem::exists(path);
        fire(1022);  // sethard
        afterdifficulty = slurp(path);
        // Removed after each look, so that a file found later must have been written by the step
        // just taken.
        std::filesystem::remove(path);
        currentxmlfile = "levels\\prehistoric\\1";
        wonlevel = 1;
        // No heart out of three, so the win is recorded as 1, not 2.
        heartscollected = 0;
        totalhearts = 3;
        fire(1001);  // next_stage_level: the level's end
        afterlevel = slurp(path);
        std::filesystem::remove(path);
        // Changed after the last save, so this score can reach the file only through endgame.
        currentplayerprofile->pendingscore = 1234;
        endgame();
    });
    EXPECT_FALSE(savedafterentry);
    fileprofile p;
    p.name = "ANNA";
    p.difficulty = 2;
    p.lives = 0;  // given at the next file load
    EXPECT_EQ(afterdifficulty, profilefile(1, {p}));
    p.prehistoric = "1";
    EXPECT_EQ(afterlevel, profilefile(1, {p}));
    // The expected profile grows step by step: hard difficulty, then level 1 won, then the pending
    // score. Each saved file must also hold what the steps before it changed.
    p.pending = 1234;
    EXPECT_EQ(file("playerprofiles.txt"), profilefile(1, {p}));
}
