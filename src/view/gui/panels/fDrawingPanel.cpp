/*
 * Builds the drawing controls and translates each click or selection into a signal for the main
 * window. The constructor creates the controls, sizes them, lays them out and only then connects
 * them, so nothing is emitted during the set-up. Tool buttons go through SwitchTool, which keeps
 * one of them checked and sends its mode number; the selectors pass on their index. The label
 * change is the one action that checks typed input first, and it emits nothing when that input is
 * refused. Apart from the checked button and the opacity index, the panel keeps no drawing state.
 */
#include "fDrawingPanel.h"

#include "DataDirectory.h"
#include "MessageBoxes.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// The panels' icons: the data folder's "icons"; a missing file leaves its
// button without an icon.
QString IconFolder()
{
  // Looked up once, at the first button made, and reused for the later ones. The trailing slash
  // lets the caller append a file name directly.
  static const QString folder = QString::fromStdString(findDataDirectory() + "/icons/");
  return folder;
}

// Makes one button owned by parent. An empty icon name, as for "Proceed", means no icon at all,
// and an empty tool tip sets none.
QPushButton* MakeButton(QWidget* parent, const QString& text, const QString& icon, const QString& toolTip = QString())
{
  auto* button = new QPushButton(text, parent);
  if (!toolTip.isEmpty())
  {
    button->setToolTip(toolTip);
  }
  const QString iconFile = IconFolder() + icon;
  // The name is tested as well as the path, because with an empty name the path is the icon folder
  // itself, which may well exist.
  if (!icon.isEmpty() && QFileInfo::exists(iconFile))
  {
    button->setIcon(QIcon(iconFile));
  }
  return button;
}

// Makes a box with centred entries and selects the entry at index current. The index must lie
// within entries; the callers use 0, or 10 for the last of eleven opacities.
QComboBox* MakeBox(QWidget* parent, const QString& toolTip, const QStringList& entries, int current)
{
  auto* box = new QComboBox(parent);
  box->setToolTip(toolTip);
  for (int i = 0; i < entries.size(); ++i)
  {
    box->addItem(entries[i]);
    // Alignment is stored for each item, so it can only be set once the item has been added.
    box->setItemData(i, Qt::AlignCenter, Qt::TextAlignmentRole);
  }
  box->setCurrentIndex(current);
  return box;
}
} // namespace

fDrawingPanel::fDrawingPanel(QWidget* parent) : QWidget(parent)
{
  // Matches the opacity box below, which starts at index 10, the entry "1.0". No signal reports
  // that first selection, so the two have to agree from the start.
  mMaskOpacity = 10;

  m_eraseButton = MakeButton(this, QStringLiteral("Eraser"), QStringLiteral("erase.png"));
  m_clearLabelButton = MakeButton(this, QStringLiteral("Clear Selected Label"), QStringLiteral("eraseLabel.png"),
                                  QStringLiteral("Clear selected label from the image"));
  m_clearAllButton = MakeButton(this, QStringLiteral("Clear All Labels"), QStringLiteral("eraseAll.png"),
                                QStringLiteral("Clear all label from the image"));
  m_helpButton = MakeButton(this, QString(), QStringLiteral("help.png"), QStringLiteral("Get Help"));
  m_noneButton = MakeButton(this, QStringLiteral("View Mode"), QStringLiteral("escape.png"));
  m_freeHandButton = MakeButton(this, QStringLiteral("Free-Hand"), QStringLiteral("draw.png"));
  m_lineButton = MakeButton(this, QStringLiteral("Line"), QStringLiteral("line.png"));
  m_rectangleButton = MakeButton(this, QStringLiteral("Rectangle"), QStringLiteral("rectangle.png"));
  m_circleButton = MakeButton(this, QStringLiteral("Circle"), QStringLiteral("circle.png"));
  m_sphereButton = MakeButton(this, QStringLiteral("Sphere"), QStringLiteral("sphere.png"));
  m_fillButton =
    MakeButton(this, QStringLiteral("Fill"), QStringLiteral("fill.png"), QStringLiteral("Fill Selected Region"));
  m_undoButton =
    MakeButton(this, QStringLiteral("Undo"), QStringLiteral("undo.png"), QStringLiteral("Undo previous actions"));
  m_proceedButton =
    MakeButton(this, QStringLiteral("Proceed"), QString(), QStringLiteral("Change the selected label sets"));
  m_applyMaskButton =
    MakeButton(this, QStringLiteral("Apply Mask"), QString(), QStringLiteral("Apply mask on all loaded images."));

  // The current entries are set before any connection: filling emits nothing.
  m_drawSizeSelector =
    MakeBox(this, QStringLiteral("Set the size of the brush"), { "1x1", "3x3", "5x5", "7x7", "9x9" }, 0);
  m_labelSelector = MakeBox(this, QStringLiteral("Select the label to draw"),
                            { "1 (Red)", "2 (Green)", "3 (Yellow)", "4 (Blue)", "5 (Magenta)", "6 (Cyan)",
                              "7 (Lt. Red)", "8 (Lt. Green)", "9 (Lt. Blue)" },
                            0);
  m_maskOpacitySelector = MakeBox(this, QStringLiteral("Select the mask opacity"),
                                  { "0.0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.0" }, 10);

  m_oldValues = new QLineEdit(this);
  m_oldValues->setObjectName(QStringLiteral("changeOldValues"));
  m_oldValues->setPlaceholderText(QStringLiteral("Old Values"));
  m_oldValues->setToolTip(QStringLiteral("Old values to change in format AxBxC"));
  m_oldValues->setAlignment(Qt::AlignCenter);
  m_newValues = new QLineEdit(this);
  m_newValues->setObjectName(QStringLiteral("changeNewValues"));
  m_newValues->setPlaceholderText(QStringLiteral("New Values"));
  m_newValues->setToolTip(QStringLiteral("New values to change in format AxBxC"));
  m_newValues->setAlignment(Qt::AlignCenter);

  // SwitchTool walks this list to uncheck the other tools. A new tool button has to be added here,
  // or it would neither become checkable nor be unchecked when another tool is chosen.
  m_toolButtons = { m_noneButton, m_eraseButton,     m_freeHandButton, m_sphereButton,
                    m_lineButton, m_rectangleButton, m_circleButton,   m_fillButton };

  // Sizes from the width of a reference text in the default label font.
  const int width = QLabel().fontMetrics().horizontalAdvance(QStringLiteral("ButtonSize------------------"));
  const QSize iconSize(32, 32);
  for (QPushButton* button : m_toolButtons)
  {
    button->setIconSize(iconSize);
    button->setFixedWidth(width);
    // Checkable so that the active tool stays visibly pressed; SwitchTool sets the checked state.
    button->setCheckable(true);
  }
  for (QPushButton* button : { m_clearAllButton, m_clearLabelButton, m_applyMaskButton, m_undoButton })
  {
    button->setIconSize(iconSize);
  }
  for (QComboBox* box : { m_drawSizeSelector, m_labelSelector, m_maskOpacitySelector })
  {
    box->setIconSize(iconSize);
  }
  for (QWidget* widget : std::initializer_list<QWidget*>{ m_clearAllButton, m_clearLabelButton, m_applyMaskButton,
                                                          m_undoButton, m_oldValues, m_newValues, m_proceedButton })
  {
    // A fifth wider than the tool buttons, in whole pixels: a width of 200 gives 240.
    widget->setFixedWidth(width + width / 5);
  }
  m_drawSizeSelector->setFixedWidth(width);
  // Read before any layout has run, so this is the button's initial height. The two text fields,
  // "Proceed" and "Apply Mask" share it.
  const int fieldHeight = m_rectangleButton->height();
  for (QWidget* widget :
       std::initializer_list<QWidget*>{ m_oldValues, m_newValues, m_proceedButton, m_applyMaskButton })
  {
    widget->setFixedHeight(fieldHeight);
  }

  auto* properties = new QGroupBox(QStringLiteral("Properties"), this);
  auto* propertiesLayout = new QVBoxLayout(properties);
  propertiesLayout->addWidget(new QLabel(QStringLiteral("Label Selector"), properties));
  propertiesLayout->addWidget(m_labelSelector);
  propertiesLayout->addWidget(new QLabel(QStringLiteral("Marker Size"), properties));
  propertiesLayout->addWidget(m_drawSizeSelector);
  propertiesLayout->addWidget(new QLabel(QStringLiteral("Marker Opacity"), properties));
  propertiesLayout->addWidget(m_maskOpacitySelector);

  auto* tools = new QGroupBox(QStringLiteral("Drawing Tools"), this);
  auto* toolsLayout = new QHBoxLayout(tools);
  auto* toolsLeft = new QVBoxLayout();
  auto* toolsRight = new QVBoxLayout();
  // These two lists settle only where the buttons stand. Their order does not affect the mode
  // numbers, which are fixed in the slots.
  for (QPushButton* button : { m_noneButton, m_eraseButton, m_freeHandButton, m_sphereButton })
  {
    toolsLeft->addWidget(button);
  }
  for (QPushButton* button : { m_lineButton, m_rectangleButton, m_circleButton, m_fillButton })
  {
    toolsRight->addWidget(button);
  }
  toolsLayout->addLayout(toolsLeft);
  toolsLayout->addLayout(toolsRight);

  auto* operations = new QGroupBox(QStringLiteral("Operations"), this);
  auto* operationsLayout = new QHBoxLayout(operations);
  auto* operationsLeft = new QVBoxLayout();
  for (QPushButton* button : { m_clearLabelButton, m_clearAllButton, m_undoButton, m_applyMaskButton })
  {
    operationsLeft->addWidget(button);
  }
  auto* change = new QGroupBox(QStringLiteral("Change Label Values"), operations);
  // Keeps the box at the size its contents ask for instead of stretching with the column beside
  // it.
  change->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* changeLayout = new QVBoxLayout(change);
  changeLayout->addWidget(m_oldValues);
  changeLayout->addWidget(m_newValues);
  changeLayout->addWidget(m_proceedButton);
  operationsLayout->addLayout(operationsLeft);
  operationsLayout->addWidget(change);

  auto* helpColumn = new QVBoxLayout();
  helpColumn->addWidget(m_helpButton);
  helpColumn->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(tools);
  layout->addWidget(properties);
  layout->addWidget(operations);
  // Takes up the spare width, which pushes the help button to the right edge.
  layout->addStretch();
  layout->addLayout(helpColumn);

  // These connections name signals and slots as text, which Qt resolves at run time. A renamed
  // slot still compiles but leaves its control without effect, apart from a warning at run time.
  connect(m_clearLabelButton, SIGNAL(clicked()), this, SLOT(clearSelectedLabelButtonFunctionality()));
  connect(m_clearAllButton, SIGNAL(clicked()), this, SLOT(clearAllLabelButtonFunctionality()));
  connect(m_drawSizeSelector, SIGNAL(currentIndexChanged(int)), this, SLOT(CurrentSizeChanged(int)));
  connect(m_labelSelector, SIGNAL(currentIndexChanged(int)), this, SLOT(CurrentLabelChanged(int)));
  connect(m_maskOpacitySelector, SIGNAL(currentIndexChanged(int)), this, SLOT(CurrentOpacityChanged(int)));
  connect(m_undoButton, SIGNAL(clicked()), this, SLOT(UndoButtonFunctionality()));
  connect(m_fillButton, SIGNAL(clicked()), this, SLOT(FillButtonFunctionality()));
  connect(m_noneButton, SIGNAL(clicked()), this, SLOT(shapesNoneButtonFunctionality()));
  connect(m_eraseButton, SIGNAL(clicked()), this, SLOT(shapeEraceButtonFunctionality()));
  connect(m_freeHandButton, SIGNAL(clicked()), this, SLOT(shapeFreeHandButtonFunctionality()));
  connect(m_lineButton, SIGNAL(clicked()), this, SLOT(shapesLineButtonFunctionality()));
  connect(m_rectangleButton, SIGNAL(clicked()), this, SLOT(shapesRectangleButtonFunctionality()));
  connect(m_circleButton, SIGNAL(clicked()), this, SLOT(shapesCircleButtonFunctionality()));
  connect(m_sphereButton, SIGNAL(clicked()), this, SLOT(shapesSphereButtonFunctionality()));
  connect(m_helpButton, SIGNAL(clicked()), this, SLOT(helpClicked()));
  connect(m_proceedButton, SIGNAL(clicked()), this, SLOT(ChangeLabelValuesClicked()));
  connect(m_applyMaskButton, SIGNAL(clicked()), this, SLOT(OnApplyMaskButtonClicked()));
}

fDrawingPanel::~fDrawingPanel() = default;

// Sets all eight buttons from one comparison, so exactly one is checked afterwards. The signal
// goes out even when the tool was already active, so a receiver has to accept the same mode twice
// in a row.
void fDrawingPanel::SwitchTool(QPushButton* active, int mode)
{
  for (QPushButton* button : m_toolButtons)
  {
    // A checkable button toggles itself before clicked() is emitted, so a second click on the
    // active tool unchecks it; this sets it back.
    button->setChecked(button == active);
  }
  emit shapesButtonClicked(mode);
}

// The mode numbers in this and the other tool slots are the ones listed at shapesButtonClicked and
// must stay in step with that list.
void fDrawingPanel::shapeEraceButtonFunctionality()
{
  SwitchTool(m_eraseButton, 1);
}

void fDrawingPanel::clearSelectedLabelButtonFunctionality()
{
  // Labels count from 1 and entries from 0: with "3 (Yellow)" selected the index is 2 and label 3
  // is cleared.
  emit clearMask(m_labelSelector ? m_labelSelector->currentIndex() + 1 : 1);
}

void fDrawingPanel::clearAllLabelButtonFunctionality()
{
  // -1 stands for every label, so the selected label plays no part here.
  emit clearMask(-1);
}

// Passes on the index and not the width in pixels: "5x5" is sent as 2.
void fDrawingPanel::CurrentSizeChanged(int size)
{
  emit CurrentBrushSizeChanged(size);
}

// Sends the index from 0, unlike clearMask, which gets the label itself: "1 (Red)" goes out as 0.
void fDrawingPanel::CurrentLabelChanged(int label)
{
  emit CurrentDrawingLabelChanged(label);
}

void fDrawingPanel::CurrentOpacityChanged(int opacity)
{
  // Stored before the signal, so that a receiver reading mMaskOpacity directly already finds the
  // new index. Choosing "0.3" stores and sends 3.
  mMaskOpacity = opacity;
  emit CurrentMaskOpacityChanged(opacity);
}

void fDrawingPanel::UndoButtonFunctionality()
{
  emit UndoButtonClicked();
}

// Fill is a mode like the other tools: the click only selects it and passes on no position.
void fDrawingPanel::FillButtonFunctionality()
{
  SwitchTool(m_fillButton, 6);
}

void fDrawingPanel::shapesNoneButtonFunctionality()
{
  SwitchTool(m_noneButton, 0);
}

void fDrawingPanel::shapesLineButtonFunctionality()
{
  SwitchTool(m_lineButton, 3);
}

void fDrawingPanel::shapeFreeHandButtonFunctionality()
{
  SwitchTool(m_freeHandButton, 2);
}

void fDrawingPanel::shapesRectangleButtonFunctionality()
{
  SwitchTool(m_rectangleButton, 4);
}

void fDrawingPanel::shapesCircleButtonFunctionality()
{
  SwitchTool(m_circleButton, 5);
}

void fDrawingPanel::shapesSphereButtonFunctionality()
{
  SwitchTool(m_sphereButton, 7);
}

void fDrawingPanel::helpClicked()
{
  emit helpClicked_Interaction("gs_drawing.html");
}

// Checks both fields before anything is sent. Each refusal shows one message and returns, leaving
// the typed text in place to be corrected.
void fDrawingPanel::ChangeLabelValuesClicked()
{
  if (m_oldValues->text().isEmpty())
  {
    showModalMessage("Old values cannot be empty: use format AxBxC with the same number of inputs as new values", this,
                     "Error");
    return;
  }
  if (m_newValues->text().isEmpty())
  {
    showModalMessage("New values cannot be empty: use format AxBxC with the same number of inputs as old values", this,
                     "Error");
    return;
  }
  LabelValueChanges changes;
  // The parser reports through its return value: an empty string means that changes holds the
  // result, and other text is the message to show.
  const std::string problem =
    ReadLabelValueChanges(m_oldValues->text().toStdString(), m_newValues->text().toStdString(), changes);
  if (!problem.empty())
  {
    showModalMessage(problem, this, "Error");
    return;
  }
  // Reached only with two non-empty lists that the parser accepted.
  emit sig_ChangeLabelValuesClicked(changes);
}

void fDrawingPanel::OnApplyMaskButtonClicked()
{
  emit ApplyMask();
}
