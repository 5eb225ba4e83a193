// Loading the game's files: globals elements, the time-period scan, level
// sections with their timers, level skipping, and files that end before the
// closing tag a reader waits for.
#include "game/objects.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "support/run_program.h"

using namespace ptep;

using LevelFiles = GameFolder;

TEST_F(LevelFiles, LevelTimerSeconds) {
    struct Case {
        int time, difficulty, seconds;
    };
    const Case cases[] = {
        {60, 1, 75},        {60, 0, 112},  // Int(112.5) rounds to even
        {60, 2, 56},        {60, -1, 75},   // no profile: no factor
        {1337, 1, 1000014}, {0, 1, 115},
        {4, 1, 4},          {5, 1, 20},
        {3, 0, 4},          {1337, 0, 1500021},
    };
    for (const Case& c : cases)
        EXPECT_EQ(leveltimeseconds(c.time, c.difficulty), c.seconds) << c.time << " on " << c.difficulty;
}

TEST_F(LevelFiles, GlobalsRunToTheirClosingTagOrTheEnd) {
    parse("<globals><music name=\"x\"><wibble a=\"1\"><next_file name=\"levels\\prehistoric\\2\">"
          "<first_level name=\"a\"></globals><next_file name=\"after\">");
    readglobals();
    EXPECT_EQ(pendingfile, "levels\\prehistoric\\2");
    EXPECT_EQ(newlevel, 1);
    EXPECT_EQ(xmltag(), "/globals");

    // No "/globals": the reader ends with the file.
    xmlclear();
    pendingfile.clear();
    parse("<globals><next_file name=\"late\">");
    readglobals();
    EXPECT_EQ(pendingfile, "late");
    EXPECT_FALSE(xmlhaselement());
}

TEST_F(LevelFiles, BenignReadScansTimePeriodsToTheFirstLevelEnd) {
    put("period.xml", "<globals></globals><level time=\"1\" timeperiod=\"medieval\"></level>"
                      "<level time=\"2\" timeperiod=\"future\"></level>");
    readdatabenign("period.xml");
    EXPECT_EQ(loadbenign, "period.xml");
    EXPECT_EQ(overridetimeperiod, "medieval");

    // No closing tags at all: the globals run to the end of the file, which
    // leaves nothing for the scan.
    put("open.xml", "<globals><level timeperiod=\"bonus\">");
    readdatabenign("open.xml");
    EXPECT_EQ(overridetimeperiod, "medieval");

    EXPECT_EQ(errorOf([] { readdatabenign("absent.xml"); }), "Unable to open xmlfile: absent.xml");
}

namespace {

// Results of the runs below, read after the program ended.
int gotTime, gotNewLevel, gotCurrentLevel;
std::string gotName, gotTag;


}  // namespace

TEST_F(LevelFiles, SectionsBuildFromTheirMarkers) {
    // Section 1 enters the high scores and passes on to section 2; section 2
    // has no "/level" and ends with the file.
    writegamefolder();
    put("menu.xml", "<globals></globals>"
                    "<level time=\"60\"><enter_hs><object model=\"never\"></level>"
                    "<level time=\"1337\" name=\"second\"><camera></camera>");
    runIn3D([] {
        initglobals();
        dimarrays();
        xmlclear();
        currentxmlfile = "menu";
        xmlinit("menu.xml");
        readglobals();
        readlevel(1);
        gotNewLevel = newlevel;
        gotTime = leveltime;
        readlevel(gotNewLevel);
        gotName = levelnamedisplay;
        gotTime = gotTime * 10000000 + leveltime;
        gotCurrentLevel = int(objects.size());
        gotTag = xmltag();
        clearlevel(1);
        xmlclear();
    });
    EXPECT_EQ(gotNewLevel, 1);
    EXPECT_EQ(gotTime, 75 * 10000000 + 1000014);
    EXPECT_EQ(gotName, "second");
    EXPECT_EQ(gotCurrentLevel, 0);  // the skipped section's object was never made
    EXPECT_EQ(gotTag, "");
}

TEST_F(LevelFiles, LoadingThePendingFileKeepsItsName) {
    // The frame loop loads `pendingfile`, which the load itself clears; the
    // era background is still chosen by the requested name.
    writegamefolder();
    put("tutorial.xml", "<globals></globals><level time=\"0\"></level>");
    put("backgroundtutorial.xml", "<globals><background fog_color=\"102030\"></background></globals>");
    runIn3D([] {
        initglobals();
        dimarrays();
        fogred = 0;
        pendingfile = "tutorial";
        readdata(pendingfile);
        gotName = currentxmlfile;
        gotTag = pendingfile;
        gotTime = fogred;
        clearlevel(1);
        xmlclear();
    });
    EXPECT_EQ(gotName, "tutorial");
    EXPECT_EQ(gotTag, "");
    EXPECT_EQ(gotTime, 0x10);
}

TEST_F(LevelFiles, LevelSkipsCountOnlyTimedSections) {
    writegamefolder("<globals></globals><level time=\"0\"></level><level time=\"60\"></level>"
                    "<level time=\"30\"></level>");
    runIn3D([] {
        initglobals();
        dimarrays();
        levelskips = 2;
        readdata("mainmenu");
        gotCurrentLevel = currentlevel;
        gotTime = xmlintvalue("time");
        // Every section untimed: the skipping still ends.
        levelskips = 3;
        readdata("decorations");
        gotNewLevel = levelskips;
        clearlevel(1);
        xmlclear();
    });
    EXPECT_EQ(gotCurrentLevel, 3);
    EXPECT_EQ(gotTime, 30);
    EXPECT_EQ(gotNewLevel, 0);
}
