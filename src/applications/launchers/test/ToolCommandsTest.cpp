/*
 * Runs the launchers' naming and formatting helpers over small tables, each row giving an input
 * and the result expected for it.
 */
#include "ToolCommands.h"

#include <gtest/gtest.h>

// Names taken from outside files and the small rules that decide what a
// launcher deletes or where it writes.
TEST(ToolCommands, NamesFromOutsideStayInTheirFolder)
{
  const struct
  {
    // An empty name and the two dot names give way to the fallback. A slash becomes an underscore,
    // so "../up" turns into the single entry ".._up".
    std::string name, expected;
  } entries[] = { { "mammo", "mammo" }, { "..", "image" },    { ".", "image" },
                  { "", "image" },      { "../up", ".._up" }, { "a/b", "a_b" } };
  for (const auto& entry : entries)
  {
    EXPECT_EQ(launchers::folderEntryName(entry.name, "image"), entry.expected) << entry.name;
  }
}

TEST(ToolCommands, TemporaryMatricesRecordFilesAndNumbers)
{
  const struct
  {
    std::string matrix;
    bool temporary;
    // Only the file name decides what is temporary, not its folder. The record file replaces the
    // extension, ".nii.gz" as a whole, or adds one.
    std::string record;
  } matrices[] = {
    { "/d/m_reg_to_remove_f.mat", true, "/d/m_reg_to_remove_f.txt" },
    { "/remove dir/m_reg_to_f.mat", false, "/remove dir/m_reg_to_f.txt" },
    { "/d/removable.mat", false, "/d/removable.txt" },
    { "/d_reg_to_remove_x/m.nii.gz", false, "/d_reg_to_remove_x/m.txt" },
    { "m", false, "m.txt" },
  };
  for (const auto& m : matrices)
  {
    EXPECT_EQ(launchers::isTemporaryMatrixName(m.matrix), m.temporary) << m.matrix;
    EXPECT_EQ(launchers::registrationRecordFile(m.matrix), m.record) << m.matrix;
  }
  EXPECT_EQ(launchers::shortNumber(0.01f), "0.01");
  EXPECT_EQ(launchers::shortNumber(0.15f), "0.15");
  // An agnostic model leaves out missing images, while another keeps their empty places between
  // the commas.
  EXPECT_EQ(launchers::deepMedicInputList("/M/ModalityAgnostic", "", "", "", "/fl"), "/fl");
  EXPECT_EQ(launchers::deepMedicInputList("/m", "/t1", "", "/t2", ""), "/t1,,/t2,");
}
