# Test targets of the data readers and of the command-line parser. Included
# from the toolkit's CMakeLists.txt, so paths are relative to src/orvel_toolkit.
tevra_add_gtest(orvel_data_tests
  SOURCES
    test/CsvReadingTest.cpp
  LIBS orvel_toolkit)
