// Path resolution: both separators and case-blind folders and files.
#include <sys/stat.h>

#include "core/paths.h"
#include "io_fixture.h"

using Paths = ScratchDir;

TEST_F(Paths, ResolvesSeparatorsAndCase) {
    mkdir("fonts", 0777);
    mkdir("Models", 0777);
    put("fonts/fontpos.txt", "x");
    put("Models/Tree.k3d", "x");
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
    EXPECT_EQ(kvFullPath("a\\b\\..\\c.txt"), dir_ + "/a/c.txt");
    EXPECT_EQ(kvFullPath("/x/./y//z"), "/x/y/z");
    EXPECT_EQ(kvDirectoryPart("/x/y/z.png"), "/x/y/");
    EXPECT_EQ(kvDirectoryPart("/x/y/"), "");
    EXPECT_EQ(kvFilePart("textures\\grass.png"), "grass.png");
    EXPECT_EQ(kvFilePart("/x/y/"), "");
}
