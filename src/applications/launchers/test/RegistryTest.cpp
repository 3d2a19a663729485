/*
 * Pins down how Registry, a tree of folders and entries addressed by dotted keys, behaves in
 * memory, as text and as XML. The first tests cover lookups, key lists, comparison and merging;
 * the later ones write to streams or scratch files and read them back. A lookup can create what it
 * names, so the order of the checks within a test matters. Entries that are null are kept apart
 * from entries holding an empty text, in comparison as well as in writing.
 */
#include "Registry.h"

#include "ScratchHome.h"

#include <gtest/gtest.h>

using namespace tevra_testing;

#include <fstream>
#include <sstream>

namespace
{
// The fixed head of a written XML file. WrittenForm compares the whole file, so changing a single
// character here or in the writer makes it fail.
std::string xmlHeaderLines()
{
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
         "<!DOCTYPE registry [\n"
         "<!ELEMENT registry (entry*,folder*)>\n"
         "<!ELEMENT folder (entry*,folder*)>\n"
         "<!ELEMENT entry EMPTY>\n"
         "<!ATTLIST folder key CDATA #REQUIRED>\n"
         "<!ATTLIST entry key CDATA #REQUIRED>\n"
         "<!ATTLIST entry value CDATA #REQUIRED>\n"
         "]>\n";
}
} // namespace

TEST(Registry, LookupsCreateWhatIsMissing)
{
  Registry registry;
  // The bare lookup is enough to create the folders a and a.b and a null entry c.
  registry.Entry("a.b.c");
  EXPECT_TRUE(registry.HasEntry("a.b.c"));
  EXPECT_TRUE(registry.HasFolder("a.b"));
  EXPECT_FALSE(registry.IsEmpty());
  std::ostringstream text;
  registry.Write(text, "");
  EXPECT_EQ(text.str(), "") << "a null entry is never written";

  Registry other;
  // Answers false for y but leaves the folder x behind, which the next check relies on; swapping
  // the two would change what is tested.
  EXPECT_FALSE(other.HasFolder("x.y"));
  EXPECT_TRUE(other.HasFolder("x"));
  EXPECT_FALSE(other.HasEntry("plain"));
  EXPECT_TRUE(other.Folder("x").IsEmpty());

  Registry blank;
  // A leading dot splits into an empty folder name and the key k, so the empty name is a folder of
  // its own.
  blank.Entry(".k").Set("v");
  EXPECT_TRUE(blank.HasFolder(""));
  EXPECT_EQ(blank.Folder("").Entry("k").GetText(), "v");
  // Comparing addresses shows that both ways lead to one entry, not to equal copies.
  EXPECT_EQ(&blank.Folder("").Entry("k"), &blank.Entry(".k"));
}

TEST(Registry, EnumerationSearchAndRemoval)
{
  Registry registry;
  registry.Entry("Layer").Set(1);
  registry.Entry("Layout").Set("x");
  registry.Entry("aLayer").Set(2.5);
  registry.Entry("F.inner").Set("x");
  // "x" is also the value of F.inner, but only the entry at this level is found.
  EXPECT_EQ(registry.FindValue("x"), "Layout");
  EXPECT_EQ(registry.FindValue("2.5"), "aLayer");
  EXPECT_EQ(registry.FindValue("nothing"), "");
  registry.Entry("F.only").Set("deep");
  EXPECT_EQ(registry.FindValue("deep"), "") << "folders are not searched";

  std::vector<std::string> keys{ "before" };
  // Keys are added behind what the vector holds, and the size of the vector is returned: "before"
  // and three entries make 4.
  EXPECT_EQ(registry.GetEntryKeys(keys), 4);
  EXPECT_EQ(keys, (std::vector<std::string>{ "before", "Layer", "Layout", "aLayer" }));
  std::vector<std::string> all;
  registry.CollectKeys(all, "p.");
  // The contents of folders come before the entries of the level itself, and the prefix is put
  // before each full key.
  EXPECT_EQ(all, (std::vector<std::string>{ "p.F.inner", "p.F.only", "p.Layer", "p.Layout", "p.aLayer" }));

  // Matches the beginning of a key: Layer and Layout go, while aLayer stays although it contains
  // the same letters.
  registry.RemoveKeys("Lay");
  keys.clear();
  registry.GetEntryKeys(keys);
  EXPECT_EQ(keys, std::vector<std::string>{ "aLayer" });
  EXPECT_TRUE(registry.HasEntry("F.inner"));
  // The empty prefix matches every entry of this level, but the folder F remains.
  registry.RemoveKeys("");
  keys.clear();
  EXPECT_EQ(registry.GetEntryKeys(keys), 0);
  EXPECT_EQ(registry.GetFolderKeys(keys), 1);
}

TEST(Registry, EqualityCopyAndUpdate)
{
  Registry first;
  first.Entry("a.b").Set("1");
  // Creates a null entry, which the comparison further down depends on.
  first.Entry("c");
  Registry second(first);
  EXPECT_TRUE(first == second);
  second.SetFlagAddIfNotFound(true);
  EXPECT_TRUE(first == second) << "the flag is not compared";
  // The flag reaches the folder that was there already, and below also one created afterwards.
  EXPECT_TRUE(second.Folder("a").GetFlagAddIfNotFound());
  EXPECT_TRUE(second.Folder("new").GetFlagAddIfNotFound());
  // Setting an empty text makes the entry non-null, which is enough to make the two registries
  // differ.
  second.Entry("c").Set("");
  EXPECT_TRUE(first != second) << "only the null flag differs";

  Registry assigned;
  // This entry must vanish on assignment; if it were merged instead, the comparison would fail.
  assigned.Entry("gone").Set("x");
  assigned = first;
  EXPECT_TRUE(assigned == first);
  // Clearing the target before copying would lose the contents here.
  assigned = assigned;
  EXPECT_TRUE(assigned == first);

  Registry merged;
  merged.Entry("keep").Set("k");
  // Update adds what the other registry holds and leaves the remaining entries alone, unlike
  // assignment.
  merged.Update(first);
  EXPECT_EQ(merged.Entry("a.b").GetText(), "1");
  EXPECT_EQ(merged.Entry("keep").GetText(), "k");
}

TEST(Registry, KeyAndExceptionFormatting)
{
  // The width is a minimum: 12 is padded to 012, while 1000 keeps its four digits.
  EXPECT_EQ(Registry::Key("Layers.Layer[%03d]", 12), "Layers.Layer[012]");
  EXPECT_EQ(Registry::Key("Layers.Layer[%03d]", 1000), "Layers.Layer[1000]");
  // A longer key is cut, here from 3000 characters to 1023.
  EXPECT_EQ(Registry::Key("%s", std::string(3000, 'x').c_str()).size(), 1023u);
  EXPECT_STREQ(ORLAException().what(), "Unspecified ORLA exception");
  EXPECT_STREQ(ORLAWarning().what(), "Unspecified ORLA exception");
  EXPECT_STREQ(ORLAException("Unknown XML element <%s>", "foo").what(), "Unknown XML element <foo>");
  EXPECT_STREQ(static_cast<const char*>(ORLAWarning("%d%%", 5)), "5%");
}

TEST(RegistryText, EncodeAndDecode)
{
  // The blank, the line end, the percent sign and the byte above ASCII become a percent sign with
  // two lower-case hexadecimal digits.
  EXPECT_EQ(Registry::Encode("a b\n%\xe9z"), "a%20b%0a%25%e9z");
  EXPECT_EQ(Registry::Decode("%41"), "A");
  EXPECT_EQ(Registry::Decode("%4A"), "Q");
  // A percent sign without two digits after it is dropped, and so are the raw tab and carriage
  // return below.
  EXPECT_EQ(Registry::Decode("50%"), "50");
  EXPECT_EQ(Registry::Decode("a\tb\r"), "ab");
  EXPECT_EQ(Registry::Decode(Registry::Encode("x\xe9 y%\t")), "x\xe9 y%\t");
}

TEST(RegistryText, WriteAndReadBack)
{
  Registry registry;
  registry.Entry("My Folder.a b").Set("50%");
  registry.Entry("top").Set("1");
  registry.Entry("Z.null");
  std::ostringstream text;
  registry.Write(text, "");
  // Entries are written before folders, with their full keys. The parts of a key are encoded but
  // the dot between them is not, and the null entry Z.null is left out.
  EXPECT_EQ(text.str(), "top = 1\nMy%20Folder.a%20b = 50%25\n");

  const std::string file = MakeScratchDir("registry") + "/registry.txt";
  registry.WriteToFile(file.c_str(), "# saved");
  EXPECT_EQ(ReadTextFile(file), "# saved\n" + text.str());
  Registry back(file.c_str());
  EXPECT_EQ(back.Entry("My Folder.a b").GetText(), "50%");
  EXPECT_EQ(back.Entry("top").GetText(), "1");

  // Carriage-return line ends read the same.
  std::istringstream crlf("top = 1\r\nMy%20Folder.a%20b = 50%25\r\n");
  Registry fromCrlf;
  fromCrlf.ReadFromStream(crlf);
  EXPECT_EQ(fromCrlf.Entry("My Folder.a b").GetText(), "50%");
  EXPECT_EQ(fromCrlf.Entry("top").GetText(), "1");
}

TEST(RegistryText, LineForms)
{
  struct Case
  {
    const char* line;
    const char* key;
    const char* value;
  };
  // A missing value gives an empty text, a second equals sign is skipped, a key ends at its first
  // blank, and an equals sign inside a comment does not make an entry.
  for (const Case& c : { Case{ "k =", "k", "" }, Case{ "k=", "k", "" }, Case{ "k = = x", "k", "x" },
                         Case{ "a b = c", "a", "c" }, Case{ "  # comment = 1\nq = 2", "q", "2" } })
  {
    std::istringstream stream(c.line);
    Registry registry;
    registry.ReadFromStream(stream);
    // Has to come before Entry, which would create the missing key and hide the failure.
    ASSERT_TRUE(registry.HasEntry(c.key)) << c.line;
    EXPECT_FALSE(registry.Entry(c.key).IsNull()) << c.line;
    EXPECT_EQ(registry.Entry(c.key).GetText(), c.value) << c.line;
  }
}

TEST(RegistryText, BadLinesAreReportedAndGoodOnesKept)
{
  std::istringstream stream("a = 1\nbad\nb = 2\n= x\n");
  Registry registry;
  try
  {
    registry.ReadFromStream(stream);
    FAIL() << "no syntax exception";
  }
  catch (const Registry::SyntaxException& error)
  {
    EXPECT_EQ(std::string(error), "    2 : Missing '='; line ignored.\n"
                                  "    3 : Missing key before '='; line ignored.\n");
  }
  // The exception comes only after the whole stream was read, so b is stored although it follows a
  // bad line.
  EXPECT_EQ(registry.Entry("a").GetText(), "1");
  EXPECT_EQ(registry.Entry("b").GetText(), "2");

  Registry missing;
  // Reading and writing report an unusable path with different exception types.
  EXPECT_THROW(missing.ReadFromFile("/nonexistent/registry.txt"), Registry::IOException);
  EXPECT_THROW(registry.WriteToFile("/nonexistent/folder/registry.txt"), std::ios_base::failure);
  EXPECT_THROW(registry.WriteToXMLFile("/nonexistent/folder/registry.xml"), std::ios_base::failure);
}

TEST(RegistryXml, WrittenForm)
{
  Registry registry;
  registry.Entry("Version").Set("20161029");
  // Unlike a null entry, a folder without contents is written.
  registry.Folder("Layers");
  std::ostringstream xml;
  const std::string file = MakeScratchDir("registry") + "/workspace.xml";
  registry.WriteToXMLFile(file.c_str());
  EXPECT_EQ(ReadTextFile(file), xmlHeaderLines() + "<registry>\n"
                                                   "  <entry key=\"Version\" value=\"20161029\" />\n"
                                                   "  <folder key=\"Layers\" >\n"
                                                   "  </folder>\n"
                                                   "</registry>\n");
  // The five characters with a meaning in XML become entities, and the byte above ASCII passes
  // unchanged.
  EXPECT_EQ(Registry::EncodeXML("a<b&c\"'>\xe9"), "a&lt;b&amp;c&quot;&apos;&gt;\xe9");
  EXPECT_EQ(Registry::DecodeXML("a&lt;"), "a&lt;");
}

TEST(RegistryXml, RoundTrip)
{
  Registry registry;
  registry.Entry("Version").Set("20161029");
  // Holds all the characters that have to be escaped in an attribute, as well as blanks and dots
  // in the value.
  registry.Entry("Layers.Layer[000].File Name").Set("/tmp/a \"b\" <c> & 'd'.nii.gz");
  registry.Entry("Layers.Layer[000].Role").Set("Main");
  registry.Entry("Layers.Layer[001].Tab").Set("a\tb");
  registry.Folder("Empty");
  const std::string file = MakeScratchDir("registry") + "/workspace.xml";
  registry.WriteToXMLFile(file.c_str(), "workspace");
  EXPECT_NE(ReadTextFile(file).find("<!--workspace-->\n"), std::string::npos);

  Registry back;
  back.ReadFromXMLFile(file.c_str());
  EXPECT_EQ(back.Entry("Layers.Layer[001].Tab").GetText(), "a b") << "attribute white space is normalised";
  // Puts the tab back, so that the comparison covers everything else.
  back.Entry("Layers.Layer[001].Tab").Set("a\tb");
  EXPECT_TRUE(back == registry);
}

TEST(RegistryXml, ReaderRules)
{
  const std::string folder = MakeScratchDir("registry");
  const std::string mixed = folder + "/mixed.xml";
  // Element and attribute names are matched without regard to case. The entry z after the closed
  // folder shows that the reader returns to the parent.
  WriteTextFile(mixed, "<REGISTRY><Entry KEY=\"x.y\" Value=\"1\"/><FOLDER key=\"f\"><entry key=\"e\" "
                       "value=\"2\"/></FOLDER><entry key=\"z\" value=\"3\"/></REGISTRY>");
  Registry registry;
  registry.ReadFromXMLFile(mixed.c_str());
  // A dotted key in the file is split into folders just as in a lookup.
  EXPECT_EQ(registry.Folder("x").Entry("y").GetText(), "1");
  EXPECT_EQ(registry.Entry("f.e").GetText(), "2");
  EXPECT_EQ(registry.Entry("z").GetText(), "3");

  struct Case
  {
    const char* content;
    const char* message;
  };
  // The first two files are well-formed XML but have a wrong root or a second registry inside. The
  // others miss a required attribute or use an unknown element, and the message names the element.
  for (const Case& c : {
         Case{ "<root><entry key=\"a\" value=\"1\"/></root>",
               "Problem parsing Registry XML file. The file might not be valid." },
         Case{ "<registry><registry></registry><entry key=\"a\" value=\"1\"/></registry>",
               "Problem parsing Registry XML file. The file might not be valid." },
         Case{ "<registry><folder/></registry>", "Missing 'key' attribute to <folder> element" },
         Case{ "<registry><entry value=\"1\"/></registry>", "Missing 'key' attribute to <entry> element" },
         Case{ "<registry><entry key=\"1\"/></registry>", "Missing 'value' attribute to <entry> element" },
         Case{ "<registry><Bogus/></registry>", "Unknown XML element <Bogus>" },
       })
  {
    const std::string file = folder + "/bad.xml";
    WriteTextFile(file, c.content);
    Registry bad;
    try
    {
      bad.ReadFromXMLFile(file.c_str());
      ADD_FAILURE() << "no exception for " << c.content;
    }
    catch (const ORLAException& error)
    {
      EXPECT_STREQ(error.what(), c.message) << c.content;
    }
  }

  const std::string cut = folder + "/cut.xml";
  WriteTextFile(cut, "<registry><entry key=\"kept\" value=\"1\"/><folder key=\"f\">");
  Registry partial;
  EXPECT_THROW(partial.ReadFromXMLFile(cut.c_str()), ORLAException);
  // What was read before the file broke off stays in the registry.
  EXPECT_EQ(partial.Entry("kept").GetText(), "1");
  // A file that is not there gives the ITK exception instead of the one for bad contents.
  EXPECT_THROW(partial.ReadFromXMLFile((folder + "/missing.xml").c_str()), itk::ExceptionObject);

  RegistryXMLFileReader::Pointer reader = RegistryXMLFileReader::New();
  WriteTextFile(folder + "/empty.xml", "");
  // An empty file, a folder and a missing file are all refused.
  EXPECT_EQ(reader->CanReadFile((folder + "/empty.xml").c_str()), 0);
  EXPECT_EQ(reader->CanReadFile(folder.c_str()), 0);
  EXPECT_EQ(reader->CanReadFile((folder + "/missing.xml").c_str()), 0);
  EXPECT_EQ(reader->CanReadFile(mixed.c_str()), 1);
  EXPECT_STREQ(reader->GetNameOfClass(), "RegistryXMLFileReader");
}
