# Every dependency comes from Debian's packages (scripts/install-deps.sh).

find_package(Threads REQUIRED)

# ITK with its IO factory registration: every source file that includes the
# image file reader or writer registers the readers and writers ITK was built
# with before main runs.
find_package(ITK REQUIRED)
set(ITK_IO_FACTORY_REGISTER_MANAGER ON)
include(${ITK_USE_FILE})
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

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
set(CMAKE_AUTORCC ON)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network OpenGL Test WebEngineWidgets)

find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc ml)
find_package(yaml-cpp REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(GDCM REQUIRED)
find_package(GTest REQUIRED)
