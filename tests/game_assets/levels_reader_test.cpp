// The generated levels and the story map read by the game's own reader:
// the level marker the file's "first_level" asks for lands on the level
// section, the section runs to its "/level", and every attribute of the
// elements whose readers switch on attribute ids has an id (an unknown name
// is silently ignored by the game, so a misspelt one would quietly drop a
// position or a model).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "game/game.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDir = KV_GAMEDATA_DIR;

class GameReader : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        old_ = getcwd(cwd, sizeof cwd);
        ASSERT_EQ(chdir(kDir.c_str()), 0);
        ptep::initglobals();
        ptep::dimarrays();
        ptep::xmlclear();
    }
    void TearDown() override {
        ptep::xmlclear();
        (void)chdir(old_.c_str());
    }
    // Attributes of id-switched elements that have no id: a fault, unless
    // the reader asks for them by name.
    static std::vector<std::string> unknownAttributes() {
        static const std::set<std::string> kIdReaders = {"object", "board", "gameobject", "stage", "obstacle", "friend"};
        static const std::set<std::string> kByName = {"attraction_radius"};
        std::vector<std::string> out;
        for (const auto& e : ptep::xmlelements)
            if (kIdReaders.count(e->tag))
                for (const ptep::xmlv& v : e->values)
                    if (v.id == 0 && !kByName.count(v.name)) out.push_back(e->tag + " " + v.name);
        return out;
    }
    std::string old_;
};

TEST_F(GameReader, LevelsOpenOnTheirSectionAndUseKnownAttributes) {
    std::vector<std::string> files = {"levels\\tutorial\\tutorial"};
    for (const char* era : {"prehistoric", "medieval", "future", "bonus"})
        for (int n = 1; n <= 20; ++n) files.push_back(std::string("levels\\") + era + "\\" + std::to_string(n));
    for (const std::string& f : files) {
        ptep::xmlclear();
        ptep::xmlinit(f + ".xml");
        ASSERT_FALSE(ptep::xmlelements.empty()) << f;
        // "first_level" asks for one step from the last marker
        ptep::xmlgotomarker("", 1);
        ASSERT_EQ(ptep::xmltag(), "level") << f;
        EXPECT_GT(ptep::xmlintvalue("time"), 0) << f;
        EXPECT_NE(ptep::xmlvalue("name"), "0") << f;
        int elements = 0;
        while (ptep::xmlnext() && ptep::xmltag() != "/level") ++elements;
        EXPECT_EQ(ptep::xmltag(), "/level") << f;
        EXPECT_GT(elements, 20) << f;
        for (const std::string& a : unknownAttributes()) ADD_FAILURE() << f << ": unknown attribute " << a;
    }
}

TEST_F(GameReader, MainMenuUsesKnownAttributes) {
    ptep::xmlinit("mainmenu.xml");
    ASSERT_FALSE(ptep::xmlelements.empty());
    for (const std::string& a : unknownAttributes()) ADD_FAILURE() << "mainmenu: unknown attribute " << a;
    // the play button's section (seventh marker) is the story map
    ptep::xmlgotomarker("", 7);
    ASSERT_EQ(ptep::xmltag(), "level");
    bool backing = false;
    while (ptep::xmlnext() && ptep::xmltag() != "/level")
        backing = backing || (ptep::xmltag() == "object" && ptep::xmlvalue("model") == "storybacking");
    EXPECT_TRUE(backing);
}

}  // namespace
