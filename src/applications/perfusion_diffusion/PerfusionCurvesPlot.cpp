/*
 * Draws the curves of an alignment as one line chart, renders it off screen and saves it as a
 * JPEG. Each curve passes through a small table of its own into the chart, and the rendered window
 * is then captured as the image to encode. The file step takes two callbacks, one that encodes to
 * a staging path and one that inspects the bytes found there. Failures arriving as runtime errors
 * leave with the target file's name in front.
 */
#include "PerfusionAlignment.h"

#include "FileSystem.h"
#include "WholeFiles.h"

#include <vtkAxis.h>
#include <vtkChartLegend.h>
#include <vtkChartXY.h>
#include <vtkContextScene.h>
#include <vtkContextView.h>
#include <vtkFloatArray.h>
#include <vtkJPEGWriter.h>
#include <vtkNew.h>
#include <vtkPlot.h>
#include <vtkPlotPoints.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkTable.h>
#include <vtkWindowToImageFilter.h>

#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace
{
struct CurveStyle
{
  std::array<unsigned char, 4> colour;
  int marker;
};

// Colours and markers of the first four curves, in key order.
const CurveStyle curveStyles[] = {
  { { 255, 0, 0, 255 }, vtkPlotPoints::CROSS },
  { { 0, 255, 0, 255 }, vtkPlotPoints::CIRCLE },
  { { 0, 0, 255, 255 }, vtkPlotPoints::SQUARE },
  { { 0, 255, 255, 255 }, vtkPlotPoints::DIAMOND },
};
} // namespace

void WriteCurvesPlot(const PerfusionAlignment& alignment, const std::string& fileName)
{
  vtkNew<vtkChartXY> chart;
  chart->SetShowLegend(true);
  std::size_t k = 0;
  for (const auto& [name, curve] : alignment.m_Curves)
  {
    // The column's name becomes the line's label in the legend, so the curve's key is what the
    // reader sees there.
    vtkNew<vtkTable> table;
    vtkNew<vtkFloatArray> timePoints;
    timePoints->SetName("X");
    vtkNew<vtkFloatArray> values;
    values->SetName(name.c_str());
    table->AddColumn(timePoints);
    table->AddColumn(values);
    // Rows are sized after both columns are added, because sizing the table resizes the columns it
    // already holds.
    table->SetNumberOfRows(static_cast<vtkIdType>(curve.size()));
    for (std::size_t i = 0; i < curve.size(); ++i)
    {
      // The x value is the index of the time point, counted from 0, not a time in seconds.
      table->SetValue(static_cast<vtkIdType>(i), 0, static_cast<float>(i));
      table->SetValue(static_cast<vtkIdType>(i), 1, static_cast<float>(curve[i]));
    }
    vtkPlot* line = chart->AddPlot(vtkChart::LINE);
    line->SetInputData(table, 0, 1);
    line->SetWidth(1.0);
    // A fifth or later curve is still drawn, with the chart's default colour and marker.
    if (k < std::size(curveStyles))
    {
      const CurveStyle& style = curveStyles[k];
      line->SetColor(style.colour[0], style.colour[1], style.colour[2], style.colour[3]);
      if (auto* points = vtkPlotPoints::SafeDownCast(line))
      {
        points->SetMarkerStyle(style.marker);
      }
    }
    ++k;
  }
  chart->GetAxis(vtkAxis::BOTTOM)->SetTitle("Timepoints");
  chart->GetAxis(vtkAxis::LEFT)->SetTitle("Mean Intensity Inside ROI");

  vtkNew<vtkRenderWindow> window;
  window->SetOffScreenRendering(1);
  window->SetSize(600, 600);
  vtkNew<vtkContextView> view;
  view->SetRenderWindow(window);
  view->GetRenderer()->SetBackground(1.0, 1.0, 1.0);
  view->GetScene()->AddItem(chart);
  window->Render();

  vtkNew<vtkWindowToImageFilter> capture;
  capture->SetInput(window);
  capture->Update();
  // Staged and moved in whole: a full disk or a kill leaves the earlier plot.
  try
  {
    orvel::writeWholeFileWith(
      fileName,
      [&](const std::string& staging)
      {
        vtkNew<vtkJPEGWriter> writer;
        writer->SetFileName(staging.c_str());
        writer->SetInputConnection(capture->GetOutputPort());
        writer->Write();
        // VTK writers report a failed write through an error code rather than an exception, so it
        // is turned into one here.
        if (writer->GetErrorCode() != 0)
        {
          throw std::runtime_error("the JPEG writer stopped (a full disk?)");
        }
      },
      [](const std::string& staging) -> std::string
      {
        // A whole JPEG file starts with its start-of-image marker and ends
        // with its end-of-image marker.
        std::ifstream file(staging, std::ios::binary);
        // A file that cannot be opened reads as empty, and the size test then fails before any
        // byte is indexed.
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const bool whole = bytes.size() > 4 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                           static_cast<unsigned char>(bytes[1]) == 0xD8 &&
                           static_cast<unsigned char>(bytes[bytes.size() - 2]) == 0xFF &&
                           static_cast<unsigned char>(bytes[bytes.size() - 1]) == 0xD9;
        return whole ? std::string() : "the plot came out cut short (a full disk?)";
      });
  }
  catch (const std::runtime_error& error)
  {
    // Only runtime errors gain the file name; other exception types pass through unchanged.
    throw std::runtime_error("The curve plot could not be written to '" + fileName + "': " + error.what());
  }
}
