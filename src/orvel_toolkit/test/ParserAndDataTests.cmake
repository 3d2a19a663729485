# Test targets of the data readers and of the command-line parser. Included
# from the toolkit's CMakeLists.txt, so paths are relative to src/orvel_toolkit.
tevra_add_gtest(orvel_data_tests
  SOURCES
    test/CsvReadingTest.cpp
    test/ModelVersionTest.cpp
    test/ConfusionMatrixTest.cpp
  LIBS orvel_toolkit)

tevra_add_gtest(orvel_parser_tests
  SOURCES
    test/CmdParserTest.cpp
    test/CmdParserTextsTest.cpp
    test/CmdParserCwlTest.cpp
    test/CmdParserConfigTest.cpp
  LIBS orvel_toolkit)
