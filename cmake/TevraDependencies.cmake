# Every dependency comes from Debian's packages (scripts/install-deps.sh).

find_package(Threads REQUIRED)

# ITK. Its use file adds ITK's include folders and generates the headers that
# register the image (and transform, mesh) file formats ITK was built with;
# it also switches that registration on for every target of the build, which
# is taken back here: a target that reads image files asks for it with
# tevra_register_itk_io_factories (TevraHelpers.cmake).
find_package(ITK REQUIRED)
include(${ITK_USE_FILE})
set(TEVRA_ITK_FACTORY_REGISTRATION_DIR ${CMAKE_CURRENT_BINARY_DIR}/ITKFactoryRegistration)
get_directory_property(_tevra_definitions COMPILE_DEFINITIONS)
list(REMOVE_ITEM _tevra_definitions ITK_IO_FACTORY_REGISTER_MANAGER)
set_directory_properties(PROPERTIES COMPILE_DEFINITIONS "${_tevra_definitions}")
get_directory_property(_tevra_include_directories INCLUDE_DIRECTORIES)
list(REMOVE_ITEM _tevra_include_directories ${TEVRA_ITK_FACTORY_REGISTRATION_DIR})
set_directory_properties(PROPERTIES INCLUDE_DIRECTORIES "${_tevra_include_directories}")
# The libraries a target needs to read and write image files: ITK's image IO
# base and every module that registers an image IO factory (with what those
# link themselves). Prefer this to ITK_LIBRARIES, which also names modules
# whose link dependencies (FFTW's development files) Debian does not install.
set(TEVRA_ITK_IO_LIBRARIES ITKCommon ITKIOImageBase)
foreach(_tevra_itk_module IN LISTS ITK_MODULES_ENABLED)
  if("${${_tevra_itk_module}_FACTORY_NAMES}" MATCHES "ImageIO::")
    list(APPEND TEVRA_ITK_IO_LIBRARIES ${${_tevra_itk_module}_LIBRARIES})
  endif()
endforeach()
list(REMOVE_DUPLICATES TEVRA_ITK_IO_LIBRARIES)

find_package(VTK REQUIRED COMPONENTS
  CommonCore CommonDataModel CommonMath CommonTransforms CommonExecutionModel
  ImagingCore ImagingColor ImagingGeneral ImagingMath ImagingStatistics ImagingSources
  FiltersCore FiltersGeneral FiltersSources FiltersExtraction FiltersModeling
  RenderingCore RenderingOpenGL2 RenderingFreeType RenderingGL2PSOpenGL2
  RenderingContextOpenGL2 RenderingAnnotation RenderingLabel RenderingImage
  InteractionStyle InteractionWidgets InteractionImage
  ChartsCore ViewsContext2D ViewsCore
  FiltersStatistics IOImage IOCore
  GUISupportQt)

# Qt's meta-object compiler runs only on the targets that hold QObject
# classes (AUTOMOC set on each of them).
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network OpenGL Test WebEngineWidgets)

find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc ml)
find_package(yaml-cpp REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(GDCM REQUIRED)
find_package(GTest REQUIRED)

# libsvm (Debian's libsvm-dev) ships no CMake package: its header and library
# are found by name and held by an imported target.
find_path(LIBSVM_INCLUDE_DIR svm.h PATH_SUFFIXES libsvm)
find_library(LIBSVM_LIBRARY NAMES svm)
if(NOT LIBSVM_INCLUDE_DIR OR NOT LIBSVM_LIBRARY)
  message(FATAL_ERROR "libsvm was not found (Debian: libsvm-dev; scripts/install-deps.sh installs it).")
endif()
add_library(Libsvm::libsvm UNKNOWN IMPORTED)
set_target_properties(Libsvm::libsvm PROPERTIES IMPORTED_LOCATION "${LIBSVM_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${LIBSVM_INCLUDE_DIR}")
