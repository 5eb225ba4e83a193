// The game's XML reader: tokenizing odd input, attribute ids, attribute
// lookup with its wrapping cursor, element navigation and level markers.
#include <vector>

#include "game_fixture.h"
#include "support/run_program.h"

using namespace ptep;

namespace {

// Collects the tags in the order the reader stored them, so a test can compare the whole element
// list in one expectation.
std::vector<std::string> tags() {
    std::vector<std::string> out;
    for (const auto& e : xmlelements) out.push_back(e->tag);
    return out;
}

}  // namespace

using XmlReader = GameFolder;

TEST_F(XmlReader, TokenizesElementsAttributesAndOddForms) {
    // The input mixes line ends, tabs and double blanks between attributes, none of which may end
    // up in a name or value. Since the unfinished attribute name swallows the rest of the text,
    // "/globals" is missing from the expected tags.
    parse("<?xml?>\r\n<globals>\n<!--note-->\t<model name=\"tree\"  x=\"2.5\"\ty=\"-3\">"
          "</model>\n<level time =\"5\" name=\"a>b\"/>\n</globals>");
    // The "/" of a self-closing form starts an attribute name that never
    // meets its "=", so it runs to the end of the file.
    EXPECT_EQ(tags(), (std::vector<std::string>{"?xml?", "globals", "!--note--", "model", "/model", "level"}));

    ASSERT_EQ(xmlelements[3]->valuecount(), 3);
    // Element 3 is the model tag. Its attributes are name, x and y, so x at index 1 has last = 0
    // and only y at index 2 carries last = 1.
    const xmlv& x = xmlelements[3]->values[1];
    EXPECT_EQ(x.name, "x");
    EXPECT_EQ(x.id, XML_X);
    EXPECT_EQ(x.textvalue, "2.5");
    EXPECT_EQ(x.floatvalue, 2.5f);
    EXPECT_EQ(x.last, 0);
    EXPECT_EQ(xmlelements[3]->values[2].last, 1);

    // A blank before "=" stays in the name, which is then unknown; a ">"
    // inside quotes belongs to the value.
    const xmlelement& level = *xmlelements[5];
    // The name begun by "/" is not counted, because an attribute is added only once its "=" is
    // met.
    ASSERT_EQ(level.valuecount(), 2);
    EXPECT_EQ(level.values[0].name, "time ");
    EXPECT_EQ(level.values[0].id, 0);
    EXPECT_EQ(level.values[1].textvalue, "a>b");
    // Lookups read the element that globalelement points at, so setting the index selects the
    // level tag directly. A name that is not found reads as the text "0".
    globalelement = 5;
    EXPECT_EQ(xmlvalue("time"), "0");
    EXPECT_EQ(xmlintvalue("time"), 0);
    EXPECT_EQ(xmlvalue("time "), "5");
}

TEST_F(XmlReader, UnterminatedInputKeepsWhatItHas) {
    struct Case {
        const char* text;
        std::vector<std::string> tags;
        int values;            // attributes of the last element
        const char* lastvalue; // text of its last attribute
    };
    // An attribute counts from its "=" on, but its text is stored only when the closing quote
    // arrives: x="12 gives one attribute with empty text, while a bare y adds none. A tag is also
    // stored only at its end, so "<a><b" gives "a" and an empty tag.
    const Case cases[] = {
        {"<a x=\"12", {"a"}, 1, ""},
        {"<a x=\"1\" y=", {"a"}, 2, ""},
        {"<a x=\"1\" y", {"a"}, 1, "1"},
        {"<a><b", {"a", ""}, 0, nullptr},
        {"", {}, 0, nullptr},
        {"<a x=\"<b>\">", {"a"}, 1, "<b>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        xmlclear();
        parse(c.text);
        EXPECT_EQ(tags(), c.tags);
        // Without elements the navigation calls must still answer, with an empty tag and 0. The
        // continue is needed because back() on an empty list is undefined.
        if (c.tags.empty()) {
            EXPECT_FALSE(xmlhaselement());
            EXPECT_EQ(xmltag(), "");
            EXPECT_EQ(xmlnext(), 0);
            continue;
        }
        const xmlelement& last = *xmlelements.back();
        ASSERT_EQ(last.valuecount(), c.values);
        if (c.lastvalue) {
            EXPECT_EQ(last.values.back().textvalue, c.lastvalue);
        }
    }
}

TEST_F(XmlReader, AttributeIds) {
    // The literal 1 and 118 pin the numbers themselves; comparing with the constants alone would
    // not notice the ids being renumbered.
    EXPECT_EQ(xmlassignconstant("model"), 1);
    EXPECT_EQ(xmlassignconstant("useradius"), 118);
    EXPECT_EQ(xmlassignconstant("run_sound"), XML_RUN_SOUND);
    EXPECT_EQ(xmlassignconstant("global"), XML_GLOBAL);
    EXPECT_EQ(xmlassignconstant("nonprotagonisttweak"), XML_NONPROTAGONISTTWEAK);
    // The match is exact: a capital letter, a trailing blank or an empty name all give 0.
    for (const char* zero : {"run_sound2", "Model", "unknown", "", "model "}) {
        SCOPED_TRACE(zero);
        EXPECT_EQ(xmlassignconstant(zero), 0);
    }
    // Names and ids go both ways, but for the one name listed without an id.
    for (int id = 1; id < XML_ATTRIBUTE_END; ++id) {
        // Looking up "run_sound2" gives 0, so it cannot make the round trip; its id still yields
        // the name, as checked after the loop.
        if (id != XML_RUN_SOUND2) {
            EXPECT_EQ(xmlassignconstant(xmlattributename(id)), id) << id;
        }
    }
    EXPECT_EQ(xmlattributename(XML_RUN_SOUND2), "run_sound2");
    for (int none : {0, -1, int(XML_ATTRIBUTE_END)}) EXPECT_EQ(xmlattributename(none), "") << none;
}

TEST_F(XmlReader, LookupWrapsFromTheCursorInAnyOrder) {
    parse("<object model=\"m\" x=\"1\" y=\"2\" z=\"3\" name=\"n\">");
    EXPECT_EQ(xmlvalue("y"), "2");
    EXPECT_EQ(xmlvalue("y"), "2");  // the cursor wraps round to it again
    // model stands before y in the tag, so it is found only because the search goes on from the
    // first attribute after the last one.
    EXPECT_EQ(xmlvalue("model"), "m");
    EXPECT_EQ(xmlfloatvalue("z"), 3.0f);
    EXPECT_EQ(xmlvalue("name"), "n");
    EXPECT_EQ(xmlvalue("name"), "n");
    EXPECT_EQ(xmlintvalueconst(XML_X), 1);
    EXPECT_EQ(xmlvalueconst(XML_MODEL), "m");
    // A search for an absent name has to stop after going round once, and then reads as "0" or
    // 0.0.
    EXPECT_EQ(xmlvalue("missing"), "0");
    EXPECT_EQ(xmlfloatvalueconst(XML_SCALE), 0.0f);

    std::vector<std::string> names;
    // xmlfirstvalue starts again at the first attribute wherever the lookups above left the
    // cursor.
    for (xmlv* v = xmlfirstvalue(); v; v = xmlnextvalue()) names.push_back(v->name);
    EXPECT_EQ(names, (std::vector<std::string>{"model", "x", "y", "z", "name"}));
    EXPECT_EQ(xmlnextvalue(), nullptr);
}

TEST_F(XmlReader, NavigationStopsAtTheEnds) {
    parse("<a><b><c>");
    EXPECT_EQ(xmltag(), "a");
    EXPECT_EQ(xmlprev(), 0);
    ASSERT_EQ(xmlnext(), 0);  // prev left no current element
    // Parsing afresh puts the current element back on "a", since xmlnext cannot recover once there
    // is none.
    xmlclear();
    parse("<a><b>");
    EXPECT_EQ(xmlnext(), 1);
    EXPECT_EQ(xmltag(), "b");
    // Stepping past the last element also leaves no current element; tag, lookup and attribute
    // walk then give their empty answers.
    EXPECT_EQ(xmlnext(), 0);
    EXPECT_EQ(xmltag(), "");
    EXPECT_EQ(xmlnext(), 0);
    EXPECT_EQ(xmlvalue("x"), "0");
    EXPECT_EQ(xmlfirstvalue(), nullptr);
}

TEST_F(XmlReader, LevelMarkersOnePerLevelAttribute) {
    // Markers 1 and 2 point at the first level, 3 at the second, 4 at the third.
    const std::string file = "<globals></globals><level time=\"60\" name=\"one\"><object x=\"1\"></level>"
                             "<level time=\"30\"></level><level time=\"0\"></level>";
    parse(file);
    ASSERT_EQ(xmlmarkers.size(), 4u);
    // Parsing leaves globalmarker on the last of the four markers, index 3, so a first step of 1
    // wraps to index 0.
    EXPECT_EQ(globalmarker, 3);
    // Element indices count closing tags too: globals 0, /globals 1, level 2, object 3, /level 4,
    // level 5, /level 6, level 7.
    const int first = 2, second = 5, third = 7;

    struct Step {
        int from;  // marker index to start at, -1 for a fresh parse
        int step;
        int element;
    };
    // Forward steps wrap over the four markers: from 0, step 6 reaches index 6 % 4 = 2, the second
    // level. Backward steps do not wrap: from 0, step -2 stays at the first level. From index 2,
    // steps 0 and -1 both give the second level.
    const Step steps[] = {
        {-1, 1, first},  {-1, 2, first},  {-1, 3, second}, {-1, 4, third}, {-1, 5, first},
        {0, -2, first},  {1, -2, first},  {2, -2, first},   {3, -3, first}, {3, -4, first},
        {2, 0, second},  {2, -1, second}, {3, 1, first},    {0, 6, second},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "from " << s.from << " step " << s.step);
        xmlclear();
        parse(file);
        if (s.from >= 0) globalmarker = s.from;
        xmlgotomarker("", s.step);
        EXPECT_EQ(globalelement, s.element);
    }
    xmlclear();
    parse(file);
    xmlgotomarker("", 3);
    EXPECT_EQ(xmlintvalue("time"), 30);
}

TEST_F(XmlReader, MarkersInAFileWithoutSectionsLeaveTheElement) {
    parse("<globals><model name=\"a\"></globals>");
    // Moving off the first element first lets the check tell "left alone" from "reset to the
    // start".
    xmlnext();
    xmlgotomarker("", 3);
    EXPECT_EQ(xmltag(), "model");
}

TEST_F(XmlReader, ValuesInsidePlainStrings) {
    const std::string text = "name=\"slide\" start_x=\"-10\" end_x=\"5\" empty=\"\"";
    EXPECT_EQ(xmlvaluefromstring("start_x", text), "-10");
    EXPECT_EQ(xmlvaluefromstring("x", text), "-10");  // the first "x=" is inside start_x
    EXPECT_EQ(xmlvaluefromstring("empty", text), "");
    EXPECT_EQ(xmlvaluefromstring("missing", text), "0");
    // A value without its closing quote runs to the end of the string, and nothing after "=" gives
    // empty text, not the "0" of a missing name.
    EXPECT_EQ(xmlvaluefromstring("cut", "cut=\"abc"), "abc");
    EXPECT_EQ(xmlvaluefromstring("cut", "cut="), "");
}

TEST_F(XmlReader, EraOfTheLoadedFile) {
    const std::pair<const char*, const char*> cases[] = {
        {"levels\\prehistoric\\1", "prehistoric"}, {"levels\\medieval\\3", "medieval"},
        {"levels\\future\\2", "future"},           {"levels\\bonus\\1", "bonus"},
        {"levels\\tutorial\\tutorial", "tutorial"}, {"mainmenu", ""},
        {"prehistoric", ""},
    };
    // The era is taken only from a path under levels; the bare word "prehistoric" gives none.
    for (const auto& [file, era] : cases) {
        currentxmlfile = file;
        EXPECT_EQ(currentxmlname(), era) << file;
    }
    currentxmlfile = "levels\\future\\2";
    overridetimeperiod = "medieval";
    EXPECT_EQ(currentxmlnameoverridden(), "medieval");
    // "0" means no override, the same text a lookup gives for a missing attribute.
    overridetimeperiod = "0";
    EXPECT_EQ(currentxmlnameoverridden(), "future");
}

TEST_F(XmlReader, MissingFileStopsWithItsName) {
    EXPECT_EQ(errorOf([] { xmlinit("levels\\nowhere\\1.xml"); }), "Unable to open xmlfile: levels\\nowhere\\1.xml");
}

TEST_F(XmlReader, ArbitraryBytesParseAndNavigate) {
    // Bytes drawn mostly from the characters the state machine reacts to.
    const char alphabet[] = "<>=\" \t\r\n/levlxy0\x01\xff";
    // The fixed seed makes every run parse the same 200 texts, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int size = int(next() % 400);
        // The shift drops the generator's lowest bits, which repeat after short periods; the - 1
        // leaves out the terminating zero of the literal.
        for (int i = 0; i < size; ++i) text += alphabet[(next() >> 8) % (sizeof alphabet - 1)];
        xmlclear();
        parse(text);
        for (const auto& e : xmlelements) {
            for (size_t i = 0; i < e->values.size(); ++i) ASSERT_EQ(e->values[i].last, i + 1 == e->values.size() ? 1 : 0);
        }
        // The results are ignored here: the point is that jumps, lookups and walks all come to an
        // end on any element list, even an empty one.
        for (int step : {1, 3, -2, -5, 0}) {
            xmlgotomarker("", step);
            xmlvalue("level");
            xmlfirstvalue();
            while (xmlnextvalue()) {
            }
        }
        while (xmlnext()) xmlvalueconst(XML_X);
    }
}
