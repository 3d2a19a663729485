#pragma once

#include <itkImage.h>

#include <array>
#include <string>
#include <vector>

class DrawingControls;
class EditedDrawing;
class MaskEditingHost;
class MaskImagesHost;

// The window's side of the drawing, on the drawing that holds it:
// reading a label file into it (offering registration for one on another
// grid), strokes, undo and clearing, the tool, label and brush the views
// draw with, the mask's opacity, the labelled voxels, and the mask and the
// loaded images as ITK images for the applications (and masked copies).
class MaskEditing
{
public:
  using FloatImage = itk::Image<float, 3>;
  using IndexList = std::vector<std::vector<double>>;

  // Edits the drawing (which holds its undo history); reads and renders the
  // images, and asks the window and the drawing controls for the rest.
  MaskEditing(EditedDrawing& drawing, MaskImagesHost& images, DrawingControls& controls, MaskEditingHost& host)
    : m_drawing(drawing), m_images(images), m_controls(controls), m_host(host)
  {
  }

  // ---- Label files.
  // Reads a label file onto the drawing of the first image; every refusal
  // shows the "Error" box.
  void ReadMaskFile(const std::string& file);
  // The picker's file (the File menu's "ROI"), or a named file.
  void LoadDrawing();
  void LoadDrawing(const std::string& file);

  // ---- Strokes, undo and clearing.
  // Every voxel of the label (every labelled one for a label below 0) to 0.
  void Clear(int label);
  void Undo();
  // The numbers of voxels of labels 1, 2 and 3 (index 0 unused); all 0
  // without an image.
  std::array<int, 4> LabelCounts() const;

  // ---- The tool, label and brush the views draw with.
  int DrawMode() const { return m_drawMode; }
  // -1 (a label or brush change) keeps the tool; a number that names no tool
  // is ignored. The views show the cross cursor while a tool draws.
  void SetDrawMode(int mode);
  // Clicks in the views no longer draw; the drawing panel shows view mode.
  void StopDrawing();
  int DrawingLabel() const;
  int BrushIndex() const;

  // ---- Opacity.
  void SetOpacity(float opacity);
  // The drawing panel's opacity.
  void ApplyPanelOpacity();
  // Hides a shown mask, shows a hidden one at the panel's opacity.
  void ToggleOpacity();

  // ---- The mask and the images for the applications.
  // The voxel indices {x, y, z} holding the label; empty without an image.
  IndexList LabelIndices(int label) const;
  // Those of labels 1 and 2.
  IndexList TumorAndEdemaIndices() const;
  // The drawing as an image; null without an image or a mask.
  FloatImage::Pointer MaskImage() const;
  // True when a voxel holds a label above 0 (false without an image).
  bool IsMaskDefined() const;
  // The images (or the selected one) with their file names and modalities.
  std::vector<FloatImage::Pointer> LoadedImages(std::vector<std::string>& fileNames,
                                                std::vector<std::string>& modalities, bool onlySelected) const;
  // Writes each image masked by the drawing to the scratch folder and opens
  // it; the "Error" box on a failure.
  void ApplyMaskToImages();

private:
  // Says what differs and opens the registration dialog with the image and
  // the mask filled in.
  void OfferMaskRegistration(const std::string& maskFile);
  void RenderAll() const;

  EditedDrawing& m_drawing;
  MaskImagesHost& m_images;
  DrawingControls& m_controls;
  MaskEditingHost& m_host;
  int m_drawMode = 0;
};
