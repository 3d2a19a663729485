# The test that stands for a test program that could not list its tests:
#   cmake -DPROGRAM=<program> -DSTATUS=<how the listing ended>
#         -DOUTPUT=<file with what it printed> -P TevraListingFailure.cmake
# Always fails, saying which program it was and what the listing printed
# (as plain lines: an error message would be wrapped).
file(READ "${OUTPUT}" printed)
message(NOTICE "The test program ${PROGRAM} could not list its tests (${STATUS}), so none of them ran. "
               "It printed:\n${printed}")
message(FATAL_ERROR "No test of ${PROGRAM} ran.")
