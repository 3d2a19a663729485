# Every dependency comes from Debian's packages (scripts/install-deps.sh).

find_package(Threads REQUIRED)

# ITK with its IO factory registration: every source file that includes the
# image file reader or writer registers the readers and writers ITK was built
# with before main runs.
find_package(ITK REQUIRED)
set(ITK_IO_FACTORY_REGISTER_MANAGER ON)
include(${ITK_USE_FILE})

find_package(VTK REQUIRED COMPONENTS
  CommonCore CommonDataModel CommonMath CommonTransforms CommonExecutionModel
  ImagingCore ImagingGeneral ImagingMath ImagingStatistics ImagingSources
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
