// Path resolution: both separators and case-blind folders and files.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "core/paths.h"
#include "io_fixture.h"

using Paths = ScratchDir;

TEST_F(Paths, ResolvesSeparatorsAndCase) {
    mkdir("fonts", 0777);
    mkdir("Models", 0777);
    put("fonts/fontpos.txt", "x");
    put("Models/Tree.k3d", "x");
    // Each part of a path is matched against the disk on its own: in models\new.dat the folder
    // takes its real case while the unmatched file name stays as typed. Dots are kept as they are.
    const struct { const char* in; const char* out; } cases[] = {
        {"Fonts\\fontpos.txt", "fonts/fontpos.txt"},
        {"FONTS/FONTPOS.TXT", "fonts/fontpos.txt"},
        {"models\\tree.K3D", "Models/Tree.k3d"},
        {"models\\new.dat", "Models/new.dat"},           // a file about to be created
        {"missing\\Sub\\x.txt", "missing/Sub/x.txt"},    // nothing matches: kept as given
        {"Models\\", "Models/"},
        {"./FONTS/../models/tree.k3d", "./fonts/../Models/Tree.k3d"},
        {"", ""},
    };
    for (auto c : cases) EXPECT_EQ(kvResolvePath(c.in), c.out) << c.in;
    EXPECT_EQ(kvResolvePath(dir_ + "/MODELS/TREE.k3d"), dir_ + "/Models/Tree.k3d");
}

TEST_F(Paths, FullPathAndItsParts) {
    // Unlike kvResolvePath, this folds dot parts away, and it does so without any of the named
    // folders existing.
    EXPECT_EQ(kvFullPath("a\\b\\..\\c.txt"), dir_ + "/a/c.txt");
    EXPECT_EQ(kvFullPath("/x/./y//z"), "/x/y/z");
    EXPECT_EQ(kvDirectoryPart("/x/y/z.png"), "/x/y/");
    // A path that ends in a separator has an empty directory part as well as an empty file part.
    EXPECT_EQ(kvDirectoryPart("/x/y/"), "");
    EXPECT_EQ(kvFilePart("textures\\grass.png"), "grass.png");
    EXPECT_EQ(kvFilePart("/x/y/"), "");
}

// Names matched in the folder itself, under "/" and in a folder that is a
// file; of several entries differing only in case the alphabetically first
// wins.
TEST_F(Paths, MatchesTheLastComponentWherever) {
    mkdir("maps", 0777);
    put("Readme.TXT", "x");
    put("maps/Wall.tga", "x");
    put("maps/WALL.tga", "x");
    put("maps/wall.TGA", "x");
    const struct { const char* in; const char* out; } cases[] = {
        {"readme.txt", "Readme.TXT"},
        {"./README.TXT", "./Readme.TXT"},
        {"maps//wall.tga", "maps/WALL.tga"},             // the walk folds the double slash
        {"maps\\wall.tga", "maps/WALL.tga"},
        {"Readme.TXT/x.tga", "Readme.TXT/x.tga"},         // a file is no folder
        {"maps/.", "maps/."},
        {"maps/..", "maps/.."},
    };
    for (auto c : cases) EXPECT_EQ(kvResolvePath(c.in), c.out) << c.in;
    EXPECT_EQ(kvResolvePath("/PROC/SELF/STAT"), "/proc/self/stat");
    EXPECT_EQ(kvResolvePath("//PROC/self/stat"), "/proc/self/stat");
    EXPECT_EQ(kvResolvePath(dir_ + "/maps/./WALL.TGA"), dir_ + "/maps/./WALL.tga");
    EXPECT_EQ(kvResolvePath("/no_such_folder_here/X.tga"), "/no_such_folder_here/X.tga");
}

// Listings of folders are kept between calls while the folder is unchanged;
// adding, removing and renaming entries changes it. The folder is dated
// back before each probe, as installed data is, so that its listing is kept.
TEST_F(Paths, KeptListingsFollowTheFolder) {
    mkdir("textures", 0777);
    auto settle = [] {
        const timespec back[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, "textures", back, 0), 0);
    };
    put("textures/Stone.tga", "x");
    settle();
    EXPECT_EQ(kvResolvePath("textures/stone.tga"), "textures/Stone.tga");
    EXPECT_EQ(kvResolvePath("textures/grass.tga"), "textures/grass.tga");  // probed: not there

    put("textures/Grass.tga", "x");
    settle();  // a new date all the same: the folder changed
    const timespec later[2] = {{std::time(nullptr) - 1800, 0}, {std::time(nullptr) - 1800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "textures", later, 0), 0);
    EXPECT_EQ(kvResolvePath("textures/GRASS.TGA"), "textures/Grass.tga");

    ASSERT_EQ(std::rename("textures/Stone.tga", "textures/STONE2.tga"), 0);
    settle();
    const timespec evenLater[2] = {{std::time(nullptr) - 900, 0}, {std::time(nullptr) - 900, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "textures", evenLater, 0), 0);
    EXPECT_EQ(kvResolvePath("textures/stone.tga"), "textures/stone.tga");
    EXPECT_EQ(kvResolvePath("textures/stone2.TGA"), "textures/STONE2.tga");

    // A folder of the same name in another place is another folder.
    ASSERT_EQ(std::rename("textures", "old"), 0);
    mkdir("textures", 0777);
    put("textures/stone.TGA", "x");
    ASSERT_EQ(utimensat(AT_FDCWD, "textures", evenLater, 0), 0);
    EXPECT_EQ(kvResolvePath("textures/Stone.tga"), "textures/stone.TGA");
}
