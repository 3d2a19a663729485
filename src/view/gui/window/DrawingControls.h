#pragma once

// What the mask editing needs of the drawing controls: the label, brush and
// opacity the drawing panel shows, its view mode, and the views' cursor.
class DrawingControls
{
public:
  virtual ~DrawingControls() = default;

  // The label the panel draws with (1 to 9).
  virtual int PanelDrawingLabel() const = 0;
  // The panel's brush (0 for 1x1 to 4 for 9x9).
  virtual int PanelBrushIndex() const = 0;
  // The panel's opacity, 0 to 1.
  virtual float PanelMaskOpacity() const = 0;
  // The panel shows that clicks in the views no longer draw.
  virtual void ShowViewOnlyMode() = 0;
  // The views show the cross cursor while a tool draws, their own otherwise.
  virtual void ShowDrawingCursor(bool drawing) = 0;
};
