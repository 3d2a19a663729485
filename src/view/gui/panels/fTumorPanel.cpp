/*
 * Shows, edits, loads and saves two lists of landmarks: tumor points with a radius, and tissue
 * points with a type. The lists belong to the caller, who binds them with SetCurrentSPoints and
 * SetCurrentTPoints; until then the load, save and remove buttons are disabled. Row n of a table
 * stands for landmark n of its list, so additions and removals change both together. Stored x and
 * y have the opposite sign of the ones in the tables and files, while signals that move the cursor
 * carry the stored values. The chosen preset decides which tissue types can be picked, which are
 * required for saving and which file name is suggested.
 */
#include "fTumorPanel.h"

#include "DataDirectory.h"
#include "Landmarks.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "NumberText.h"
#include "TevraGlobals.h"
#include "Text.h"
#include "UserInteraction.h"

#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalMapper>
#include <QTableWidget>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>

// Indexed by the Tissue value, which is also the id of a tissue landmark. These texts are shown in
// the table and on the buttons and are the type lines of tissue point files, so changing one makes
// files already saved with it unreadable to tLoad.
const std::array<const char*, fTumorPanel::NumberOfTissueTypes> fTumorPanel::TissueCodes = {
  "BG", "CSF", "GM", "WM", "VS", "ED", "NCR", "TU", "NE", "CB", "VT", "CAN", "CAE", "RTN", "RTE"
};
// Runs parallel to TissueCodes: entry 7 here explains "TU" there. The texts are only displayed as
// tooltips and copied into the entries; no file contains them.
const std::array<const char*, fTumorPanel::NumberOfTissueTypes> fTumorPanel::TissueNames = {
  "Background",
  "Cerebrospinal Fluid",
  "Gray Matter",
  "White Matter",
  "Vessels",
  "Edema",
  "Necrosis",
  "Tumor: Enhancing",
  "Tumor: Non Enhacing",
  "Cerebellum",
  "Ventricular CSF",
  "Cavity: Non Enhancing",
  "Cavity: Enhancing",
  "Recurrence Tumor: Non Enhancing",
  "Recurrence Tumor: Enhancing"
};

namespace
{
// The order is tied to TissueCodes, TissueNames and m_tissueTypeEntries, which are all indexed by
// these values. Inserting a value in the middle shifts the meaning of the ids after it, so the
// arrays and NumberOfTissueTypes have to change with it.
enum Tissue
{
  BG,
  CSF,
  GM,
  WM,
  VS,
  ED,
  NCR,
  TU,
  NE,
  CB,
  VT,
  CAN,
  CAE,
  RTN,
  RTE
};

// Fixed notation with three decimals, for display only: 12.34567 is shown as "12.346". Saving
// reads the landmarks and not the cells, so this rounding does not reach a file.
QString Coordinate(double value)
{
  return QString::number(value, 'f', 3);
}

// The item has no owner yet; the table takes it over when it is passed to setItem or to one of the
// header setters.
QTableWidgetItem* CentredItem(const QString& text)
{
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  return item;
}

// One line of a point file without its end ("\n" or "\r\n"); false at the end.
bool ReadLine(std::istream& in, std::string& line)
{
  if (!std::getline(in, line))
  {
    return false;
  }
  // Without this a file with Windows line ends would be refused: the '\r' would stay attached to
  // the last number or to the tissue code, and neither would match as a whole.
  if (!line.empty() && line.back() == '\r')
  {
    line.pop_back();
  }
  return true;
}

// Coordinates farther from the origin than this (in mm) belong to no image:
// such a value is a damaged file, not a point.
constexpr double FarthestCoordinate = 1e6;

// The whole text as one number in the C notation (a leading '+' allowed).
bool WholeNumber(const std::string& text, double& value)
{
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // std::from_chars accepts a leading '-' but no '+', so the plus sign is stepped over first. A
  // lone "+" leaves nothing to read and is rejected below.
  if (first != last && *first == '+')
  {
    ++first;
  }
  // from_chars ignores the locale, so the decimal sign is a point on each system. It stops at the
  // first character that does not fit: for "1.5mm" it reads 1.5 and leaves ptr at 'm', which the
  // comparison with last turns into a refusal. A value too large for a double, such as "1e999",
  // fails through ec. "inf" and "nan" do pass, so callers test for finite values themselves.
  const std::from_chars_result read = std::from_chars(first, last, value);
  return first != last && read.ec == std::errc() && read.ptr == last;
}

// The fields of a point line, separated by single blanks (one trailing
// blank is ignored), each a finite number within reach of an image. The
// problem in words naming the value, or "" when the line is sound.
std::string ReadPointFields(const std::string& line, std::size_t expected, std::vector<double>& values)
{
  // On a refusal this may be left partly filled, for instance with two values when the third is
  // bad, so callers use it only if the returned text is empty.
  values.clear();
  const std::vector<std::string> fields = orvel::stringSplit(line, " ");
  // Blank fields are looked for before the count, so that "1  2 3" is reported as having two
  // blanks in a row and not as having one value too many.
  for (const std::string& field : fields)
  {
    if (field.empty() && !line.empty())
    {
      return "has an empty value (two blanks in a row or a leading blank) in '" + line + "'";
    }
  }
  // The empty line is tested separately and reported as 0 values, so the result does not depend on
  // what the split returns for an empty text.
  if (fields.size() != expected || line.empty())
  {
    const std::size_t held = line.empty() ? 0 : fields.size();
    return "holds " + std::to_string(held) + (held == 1 ? " value" : " values") + " ('" + line + "') where " +
           std::to_string(expected) + " are expected";
  }
  for (const std::string& field : fields)
  {
    double value = 0.0;
    if (!WholeNumber(field, value))
    {
      return "holds '" + field + "', which is not a number";
    }
    // This has to come before the distance test: a comparison with NaN is false, so "nan" would
    // slip through the limit below.
    if (!std::isfinite(value))
    {
      return "holds '" + field + "', which is not a finite number";
    }
    // The limit holds for each field, so in a seed file it bounds the diameter too. Exactly
    // 1000000 is still accepted.
    if (std::fabs(value) > FarthestCoordinate)
    {
      // Converted to an integer so that the message says 1000000; std::to_string on the double
      // would add six zeros after the point.
      return "holds '" + field + "', farther than " + std::to_string(static_cast<long long>(FarthestCoordinate)) +
             " mm from the origin";
    }
    values.push_back(value);
  }
  return std::string();
}

// Builds the layout that ReadPointFields expects: values separated by one blank, none before the
// first or after the last, and a plain "\n" at the end.
std::string PointLine(const std::vector<double>& values)
{
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    line += (i ? " " : "") + NumberText::Fixed6(values[i]);
  }
  return line + "\n";
}

// Writes the whole text; false unless every byte reached the file and it closed.
bool WriteWholeFile(const std::string& file, const std::string& text)
{
  // Binary mode keeps "\n" as it is on Windows too, so the same points give the same bytes on each
  // platform. Opening with trunc empties an existing file at once.
  std::ofstream out(file, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out)
  {
    return false;
  }
  out << text;
  // Closing flushes what is still buffered, so a full disk may show up only here. The state is
  // therefore read after the close and not after the output.
  out.close();
  return !out.fail();
}
} // namespace

// The panel is both the Qt parent, which deletes the filter, and the object on which the handlers
// are called. The handlers are pointers to member functions, so one class serves both tables.
PointTableKeyFilter::PointTableKeyFilter(fTumorPanel* panel, Handler onReturn, Handler onDelete, Handler onUp,
                                         Handler onDown)
  : QObject(panel), m_panel(panel), m_onReturn(onReturn), m_onDelete(onDelete), m_onUp(onUp), m_onDown(onDown)
{
}

// Runs for each event of the watched table before the table sees it. Returning true ends the event
// there: the table's own arrow key handling does not run as well, which would move the selection
// twice. Events other than key presses, and keys without a handler, go on to the base class and
// from there to the table.
bool PointTableKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() != QEvent::KeyPress)
  {
    return QObject::eventFilter(watched, event);
  }
  Handler handler = nullptr;
  switch (static_cast<QKeyEvent*>(event)->key())
  {
    // This is the main Return key; the keypad's Enter has the separate code Qt::Key_Enter and
    // takes the default branch.
    case Qt::Key_Return:
      handler = m_onReturn;
      break;
    case Qt::Key_Delete:
      handler = m_onDelete;
      break;
    case Qt::Key_Up:
      handler = m_onUp;
      break;
    case Qt::Key_Down:
      handler = m_onDown;
      break;
    default:
      orvel::Logging(dailyLogFile, "Undefined Key press.");
      return QObject::eventFilter(watched, event);
  }
  (m_panel->*handler)();
  return true;
}

tEventFilter::tEventFilter(fTumorPanel* panel)
  : PointTableKeyFilter(panel, &fTumorPanel::HandleKeyPressingEventTTable, &fTumorPanel::HandleDeleteKeyEventTTable,
                        &fTumorPanel::HandleUpKeyEventTTable, &fTumorPanel::HandleDownKeyEventTTable)
{
}

sEventFilter::sEventFilter(fTumorPanel* panel)
  : PointTableKeyFilter(panel, &fTumorPanel::HandleKeyPressingEventSTable, &fTumorPanel::HandleDeleteKeyEventSTable,
                        &fTumorPanel::HandleUpKeyEventSTable, &fTumorPanel::HandleDownKeyEventSTable)
{
}

fTumorPanel::fTumorPanel(QWidget* parent) : QWidget(parent)
{
  // Has to come first, because the rest of the constructor uses the widgets that BuildForm
  // creates.
  BuildForm();
  // The buttons stay off until a list is bound; SetCurrentSPoints turns on the first four and
  // SetCurrentTPoints the others.
  for (QPushButton* button : { sLoadButton, sSaveButton, sRemoveButton, sRemoveAllButton, tLoadButton, tSaveButton,
                               tRemoveButton, tRemoveAllButton })
  {
    button->setEnabled(false);
  }
  connect(sLoadButton, SIGNAL(clicked()), this, SLOT(sLoad()));
  connect(sSaveButton, SIGNAL(clicked()), this, SLOT(sSave()));
  connect(sRemoveButton, SIGNAL(clicked()), this, SLOT(sRemoveSelectedPoints()));
  connect(sRemoveAllButton, SIGNAL(clicked()), this, SLOT(sRemoveAllPoints()));
  connect(tLoadButton, SIGNAL(clicked()), this, SLOT(tLoad()));
  connect(tSaveButton, SIGNAL(clicked()), this, SLOT(tSave()));
  connect(tRemoveButton, SIGNAL(clicked()), this, SLOT(tRemoveSelectedPoints()));
  connect(tRemoveAllButton, SIGNAL(clicked()), this, SLOT(tRemoveAllPoints()));
  connect(m_helpButton, SIGNAL(clicked()), this, SLOT(helpClicked()));
  connect(sTableWidget, SIGNAL(cellDoubleClicked(int, int)), this, SLOT(sTableDoubleClicked(int, int)));
  connect(tTableWidget, SIGNAL(cellDoubleClicked(int, int)), this, SLOT(tTableDoubleClicked(int, int)));
  // Translates "this radio button toggled" into "tissue type n". toggled also fires for the button
  // that goes off, so a change from GM to WM reaches SetTissueType(int) twice. Qt switches the old
  // button off before it announces the new one, so the call for WM comes last and its type
  // remains.
  auto* mapper = new QSignalMapper(this);
  for (int type = 0; type < NumberOfTissueTypes; ++type)
  {
    QRadioButton* button = m_tissueTypeEntries[static_cast<std::size_t>(type)].button;
    connect(button, SIGNAL(toggled(bool)), mapper, SLOT(map()));
    mapper->setMapping(button, type);
  }
  connect(mapper, SIGNAL(mapped(int)), this, SLOT(SetTissueType(int)));
  // These slots also run when their button goes off. On a change from tumor to all tissues,
  // SetSeedType runs first and disables the type buttons, then SetTissueType enables them again.
  // The result depends on this order: the slot of the newly checked button has the last word.
  connect(m_typeRadBtnTumor, SIGNAL(toggled(bool)), this, SLOT(SetSeedType()));
  connect(m_typeRadBtnAllTissues, SIGNAL(toggled(bool)), this, SLOT(SetTissueType()));
  connect(m_typeRadBtnVarden, SIGNAL(toggled(bool)), this, SLOT(SetVARDENTissueType()));
  connect(m_typeRadBtnKirsoPre, SIGNAL(toggled(bool)), this, SLOT(SetKIRSOPRETissueType()));
  connect(m_typeRadBtnKirsoPost, SIGNAL(toggled(bool)), this, SLOT(SetKIRSOPOSTTissueType()));

  // Both filters are children of the panel, so they live as long as the tables they watch and need
  // no deletion here.
  m_tEventFilter = new tEventFilter(this);
  m_sEventFilter = new sEventFilter(this);
  tTableWidget->installEventFilter(m_tEventFilter);
  sTableWidget->installEventFilter(m_sEventFilter);
  for (QTableWidget* table : { sTableWidget, tTableWidget })
  {
    table->resizeRowsToContents();
    table->resizeColumnsToContents();
  }

  // The connections already exist at this point, so checking the button runs SetTissueType(int)
  // through the mapper. The type is CSF because BG cannot be chosen by the user.
  m_tissueTypeEntries[CSF].button->setChecked(true);
  mTissueType = CSF;
  SetTissueType();
  m_typeRadBtnTumor->setChecked(false);
  m_typeRadBtnAllTissues->setChecked(true);
  UpdateCurrentPoints();
}

fTumorPanel::~fTumorPanel() = default;

// Creates the widgets and their layouts but connects nothing. Each widget has the panel or one of
// its children as parent, and Qt moves it to the group box whose layout receives it, so nothing is
// deleted by hand.
void fTumorPanel::BuildForm()
{
  setWindowTitle(QStringLiteral("Form"));
  auto* top = new QHBoxLayout();
  top->addWidget(new QLabel(QStringLiteral("Point Types: "), this));
  m_typeRadBtnTumor = new QRadioButton(QStringLiteral("Tumor Points"), this);
  m_typeRadBtnTumor->setToolTip(QStringLiteral("Define 'Tumor Points' using coordinate and radius information"));
  m_typeRadBtnAllTissues = new QRadioButton(QStringLiteral("All Tissue Points"), this);
  m_typeRadBtnAllTissues->setToolTip(QStringLiteral("Define 'Tissue Points' using only coordinate"));
  m_typeRadBtnVarden = new QRadioButton(QStringLiteral("VARDEN/VARDENboost"), this);
  m_typeRadBtnKirsoPre = new QRadioButton(QStringLiteral("KIRSO-PRE"), this);
  m_typeRadBtnKirsoPost = new QRadioButton(QStringLiteral("KIRSO-POST"), this);
  m_helpButton = new QPushButton(this);
  m_helpButton->setToolTip(QStringLiteral("Get Help"));
  const QString helpIcon = QString::fromStdString(findDataDirectory() + "/icons/help.png");
  // A missing icon file is no error: the button is then shown without a picture and still works.
  if (QFileInfo::exists(helpIcon))
  {
    m_helpButton->setIcon(QIcon(helpIcon));
  }
  top->addWidget(m_typeRadBtnTumor);
  top->addStretch();
  top->addStretch();
  for (QRadioButton* button :
       { m_typeRadBtnAllTissues, m_typeRadBtnVarden, m_typeRadBtnKirsoPre, m_typeRadBtnKirsoPost })
  {
    top->addWidget(button);
  }
  top->addStretch();
  top->addWidget(m_helpButton);
  for (QRadioButton* button :
       { m_typeRadBtnTumor, m_typeRadBtnAllTissues, m_typeRadBtnVarden, m_typeRadBtnKirsoPre, m_typeRadBtnKirsoPost })
  {
    // With TabFocus a mouse click does not take the keyboard focus, so after a click the arrow and
    // Delete keys still go to the table that had it.
    button->setFocusPolicy(Qt::TabFocus);
  }

  auto makeTable = [this](const QStringList& headers)
  {
    auto* table = new QTableWidget(0, headers.size(), this);
    for (int column = 0; column < headers.size(); ++column)
    {
      table->setHorizontalHeaderItem(column, CentredItem(headers[column]));
    }
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setHighlightSections(false);
    // Cells cannot be typed into. The landmark list is the source of the values, and no code here
    // carries an edited cell back to it.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setTabKeyNavigation(false);
    table->setAlternatingRowColors(false);
    table->setTextElideMode(Qt::ElideNone);
    table->setWordWrap(false);
    table->setAutoScroll(true);
    return table;
  };
  const QString blanks6 = QStringLiteral("      ");
  // The column order is fixed by sAddPoint, which writes x, y, z and radius to columns 0 to 3. The
  // blanks only make the headers wider.
  sTableWidget =
    makeTable({ blanks6 + "x" + blanks6, blanks6 + "y" + blanks6, blanks6 + "z" + blanks6, blanks6 + "r" + blanks6 });
  sTableWidget->verticalHeader()->hide();
  // One whole row at a time for tumor points. The tissue table keeps Qt's defaults, single cells
  // and several of them, so a selection there can hold many cells of one row;
  // SelectedRowsHighestFirst allows for that.
  sTableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
  sTableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
  // Here the type takes column 0 and the coordinates move to columns 1 to 3, as WriteTissueRow
  // fills them.
  tTableWidget = makeTable(
    { QStringLiteral("    Type     "), blanks6 + "x" + blanks6, blanks6 + "y" + blanks6, blanks6 + "z" + blanks6 });

  // Takes the member pointers by reference and sets them, so one function builds the button column
  // of both groups. The returned layout has no owner until addLayout hands it to the group.
  auto makeButtons = [this](QPushButton*& remove, QPushButton*& removeAll, QPushButton*& load, QPushButton*& save)
  {
    auto* column = new QVBoxLayout();
    remove = new QPushButton(QStringLiteral("Remove"), this);
    removeAll = new QPushButton(QStringLiteral("Clear all"), this);
    load = new QPushButton(QStringLiteral("Load"), this);
    save = new QPushButton(QStringLiteral("Save"), this);
    for (QPushButton* button : { remove, removeAll, load, save })
    {
      button->setFocusPolicy(Qt::TabFocus);
      column->addWidget(button);
    }
    column->addStretch();
    return column;
  };

  auto* seedGroup = new QGroupBox(QStringLiteral("Tumor Points [World Coordinates]"), this);
  QSizePolicy seedPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // With 5 for the tissue group below, spare width is divided 4 to 5 between the two groups.
  seedPolicy.setHorizontalStretch(4);
  seedGroup->setSizePolicy(seedPolicy);
  auto* seedLayout = new QHBoxLayout(seedGroup);
  seedLayout->addWidget(sTableWidget);
  seedLayout->addLayout(makeButtons(sRemoveButton, sRemoveAllButton, sLoadButton, sSaveButton));

  auto* tissueGroup = new QGroupBox(QStringLiteral("Tissue Points [World Coordinates]"), this);
  QSizePolicy tissuePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  tissuePolicy.setHorizontalStretch(5);
  tissueGroup->setSizePolicy(tissuePolicy);
  auto* tissueLayout = new QHBoxLayout(tissueGroup);
  auto* typesColumn = new QVBoxLayout();
  auto* grid = new QGridLayout();
  grid->addWidget(new QLabel(QStringLiteral("Types :"), tissueGroup), 1, 1, 1, 4);
  // Radio buttons with the same parent exclude each other. This extra widget gives the tissue
  // types a set of their own; with the panel as common parent, choosing a tissue type would
  // uncheck the point kind in the top row.
  auto* typeParent = new QWidget(tissueGroup);
  auto* typeGrid = new QGridLayout(typeParent);
  typeGrid->setContentsMargins(0, 0, 0, 0);
  for (int type = 0; type < NumberOfTissueTypes; ++type)
  {
    TissueTypeEntry& entry = m_tissueTypeEntries[static_cast<std::size_t>(type)];
    entry.button = new QRadioButton(typeParent);
    // Five buttons to a row: type 7 goes to row 1, column 2, and the last one, type 14, to row 2,
    // column 4.
    typeGrid->addWidget(entry.button, type / 5, type % 5);
  }
  // Background stays disabled for good, since ApplyPreset starts its loop at type 1.
  m_tissueTypeEntries[BG].button->setEnabled(false);
  grid->addWidget(typeParent, 2, 1, 3, 5);
  typesColumn->addLayout(grid);
  typesColumn->addStretch();
  tissueLayout->addLayout(typesColumn);
  tissueLayout->addWidget(tTableWidget);
  tissueLayout->addLayout(makeButtons(tRemoveButton, tRemoveAllButton, tLoadButton, tSaveButton));

  auto* groups = new QHBoxLayout();
  groups->addWidget(seedGroup);
  groups->addWidget(tissueGroup);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(groups);
}

// ---- Binding and rows.

void fTumorPanel::SetCurrentSPoints(Landmarks* points)
{
  // The buttons are enabled for a null list too; the slots behind them test for null on their own.
  for (QPushButton* button : { sLoadButton, sSaveButton, sRemoveButton, sRemoveAllButton })
  {
    button->setEnabled(true);
  }
  // Only the pointer is kept and the panel does not delete it, so the list has to stay alive until
  // another list or null is bound.
  mCurrentSPoints = points;
  sTableWidget->clearContents();
  sTableWidget->setRowCount(0);
  if (points)
  {
    for (std::size_t i = 0; i < points->mLandmarks.size(); ++i)
    {
      // With update false each call sets the row count to i + 1, so the table grows by one row per
      // landmark.
      sAddPoint(static_cast<int>(i), false);
    }
  }
  sTableWidget->resizeColumnsToContents();
}

void fTumorPanel::SetCurrentTPoints(Landmarks* points)
{
  for (QPushButton* button : { tLoadButton, tSaveButton, tRemoveButton, tRemoveAllButton })
  {
    button->setEnabled(true);
  }
  mCurrentTPoints = points;
  tTableWidget->clearContents();
  // The row count is the full number of landmarks, inactive ones included. An inactive landmark
  // leaves a blank row, which keeps row n on landmark n.
  tTableWidget->setRowCount(points ? static_cast<int>(points->mLandmarks.size()) : 0);
  if (points)
  {
    for (std::size_t i = 0; i < points->mLandmarks.size(); ++i)
    {
      WriteTissueRow(static_cast<int>(i), static_cast<int>(i));
    }
  }
  emit UpdateRenderWindows();
  tTableWidget->resizeColumnsToContents();
  UpdateCurrentPoints();
}

// Needs a bound list and a valid index, which both callers ensure. The row must exist before the
// call, since only cells are set here.
void fTumorPanel::WriteTissueRow(int row, int index)
{
  const Landmark& point = mCurrentTPoints->mLandmarks[static_cast<std::size_t>(index)];
  if (!point.active)
  {
    return;
  }
  // An id outside 0 to 14 gives an empty type cell instead of an access beyond the end of
  // TissueCodes.
  const QString code =
    point.id >= 0 && point.id < NumberOfTissueTypes ? QString(TissueCodes[static_cast<std::size_t>(point.id)]) : "";
  tTableWidget->setItem(row, 0, CentredItem(code));
  // The sign of x and y is turned for display: a landmark stored at (10, -20, 30) reads -10.000,
  // 20.000, 30.000. Loading and saving turn the signs in the same way, so table and file agree.
  tTableWidget->setItem(row, 1, CentredItem(Coordinate(-point.x)));
  tTableWidget->setItem(row, 2, CentredItem(Coordinate(-point.y)));
  tTableWidget->setItem(row, 3, CentredItem(Coordinate(point.z)));
}

void fTumorPanel::sAddPoint()
{
  if (mCurrentSPoints)
  {
    // Shows the landmark that was appended last. For an empty list the index is -1, which the
    // called method turns away.
    sAddPoint(static_cast<int>(mCurrentSPoints->mLandmarks.size()) - 1, false);
  }
}

void fTumorPanel::sAddPoint(int landmarksIndex, bool update)
{
  if (!mCurrentSPoints || landmarksIndex < 0 || landmarksIndex >= static_cast<int>(mCurrentSPoints->mLandmarks.size()))
  {
    return;
  }
  // With update the row is rewritten in place and has to exist already. Without it the table is
  // cut or extended to end at this landmark: index 4 leaves five rows, so it fits only the last
  // landmark or a fill from the start.
  if (!update)
  {
    sTableWidget->setRowCount(landmarksIndex + 1);
  }
  const Landmark& point = mCurrentSPoints->mLandmarks[static_cast<std::size_t>(landmarksIndex)];
  if (!point.active)
  {
    return;
  }
  sTableWidget->setVerticalHeaderItem(landmarksIndex, new QTableWidgetItem(QString::number(landmarksIndex)));
  sTableWidget->setItem(landmarksIndex, 0, CentredItem(Coordinate(-point.x)));
  sTableWidget->setItem(landmarksIndex, 1, CentredItem(Coordinate(-point.y)));
  sTableWidget->setItem(landmarksIndex, 2, CentredItem(Coordinate(point.z)));
  sTableWidget->setItem(landmarksIndex, 3, CentredItem(Coordinate(point.radius)));
}

// The argument is ignored: the row written is that of the last landmark in the list, so the caller
// appends the landmark first.
void fTumorPanel::tAddPoint(int rowIndex)
{
  (void)rowIndex;
  if (!mCurrentTPoints)
  {
    return;
  }
  const int count = static_cast<int>(mCurrentTPoints->mLandmarks.size());
  tTableWidget->setRowCount(count);
  if (count > 0 && mCurrentTPoints->mLandmarks.back().active)
  {
    WriteTissueRow(count - 1, count - 1);
    emit UpdateRenderWindows();
    // Column 0 is certain to hold an item here, because WriteTissueRow has just filled the row of
    // an active landmark.
    tTableWidget->scrollToItem(tTableWidget->item(count - 1, 0), QAbstractItemView::PositionAtTop);
  }
  UpdateCurrentPoints();
}

// Counts anew from the whole list instead of adjusting the old numbers, so it can be called after
// any change and as often as needed.
void fTumorPanel::UpdateCurrentPoints()
{
  if (!mCurrentTPoints)
  {
    return;
  }
  for (TissueTypeEntry& entry : m_tissueTypeEntries)
  {
    entry.count = 0;
  }
  for (const Landmark& point : mCurrentTPoints->mLandmarks)
  {
    // The panel and the point files store types 0 ... 14 only; any other
    // type is not counted rather than ending the program.
    if (point.id >= 0 && point.id < NumberOfTissueTypes)
    {
      ++m_tissueTypeEntries[static_cast<std::size_t>(point.id)].count;
    }
    else
    {
      orvel::Logging(dailyLogFile, "Undefined mCurrentTPoints->mLandmarks");
    }
  }
  for (int type = 0; type < NumberOfTissueTypes; ++type)
  {
    TissueTypeEntry& entry = m_tissueTypeEntries[static_cast<std::size_t>(type)];
    // Gives for example "GM::3" for three gray matter points.
    entry.button->setText(QString(TissueCodes[static_cast<std::size_t>(type)]) + "::" + QString::number(entry.count));
    entry.button->setToolTip(TissueNames[static_cast<std::size_t>(type)]);
  }
}

// ---- Removing.

void fTumorPanel::sRemoveCurrentIndexPoint(unsigned int rowIndex)
{
  // The list decides first. If RemoveLandmark refuses, for instance because nothing is bound or
  // the index does not exist, the table is left alone and both stay in step.
  if (!mCurrentSPoints || !mCurrentSPoints->RemoveLandmark(static_cast<int>(rowIndex)))
  {
    return;
  }
  sTableWidget->removeRow(static_cast<int>(rowIndex));
  emit UpdateRenderWindows();
  // The row below has moved up to this number and is selected, so pressing Delete again removes
  // the next point. After the last row has gone, nothing new is selected.
  if (static_cast<int>(rowIndex) < sTableWidget->rowCount())
  {
    SelectRow(sTableWidget, static_cast<int>(rowIndex));
  }
}

// Works like its tumor counterpart, and also refreshes the counts on the type buttons.
void fTumorPanel::tRemoveCurrentIndexPoint(unsigned int rowIndex)
{
  if (!mCurrentTPoints || !mCurrentTPoints->RemoveLandmark(static_cast<int>(rowIndex)))
  {
    return;
  }
  tTableWidget->removeRow(static_cast<int>(rowIndex));
  emit UpdateRenderWindows();
  if (static_cast<int>(rowIndex) < tTableWidget->rowCount())
  {
    SelectRow(tTableWidget, static_cast<int>(rowIndex));
  }
  UpdateCurrentPoints();
}

std::vector<int> fTumorPanel::SelectedRowsHighestFirst(QTableWidget* table)
{
  // The set merges the cells of a row into one entry and sorts downwards: cells in rows 2, 5 and 5
  // give 5, 2. A blank row has no items and so does not appear.
  std::set<int, std::greater<int>> rows;
  for (const QTableWidgetItem* item : table->selectedItems())
  {
    rows.insert(item->row());
  }
  // Highest first, so the rows still to go keep their numbers.
  return std::vector<int>(rows.begin(), rows.end());
}

void fTumorPanel::sRemoveSelectedPoints()
{
  // The rows are collected before the loop starts. Each removal selects a neighboring row, and a
  // selection read again in between would include it and delete points the user did not choose.
  for (const int row : SelectedRowsHighestFirst(sTableWidget))
  {
    sRemoveCurrentIndexPoint(static_cast<unsigned int>(row));
  }
}

void fTumorPanel::tRemoveSelectedPoints()
{
  const std::vector<int> rows = SelectedRowsHighestFirst(tTableWidget);
  if (rows.empty())
  {
    return;
  }
  for (const int row : rows)
  {
    tRemoveCurrentIndexPoint(static_cast<unsigned int>(row));
  }
  UpdateCurrentPoints();
}

void fTumorPanel::sRemoveAllPoints()
{
  // Switches the point kind first, and does so even if there is nothing to remove.
  m_typeRadBtnTumor->setChecked(true);
  if (mCurrentSPoints)
  {
    // Runs from the end so that the remaining indices stay valid in both list and table. The index
    // is signed: an empty list starts at -1 and the loop does not run.
    for (int i = static_cast<int>(mCurrentSPoints->mLandmarks.size()) - 1; i >= 0; --i)
    {
      mCurrentSPoints->RemoveLandmark(i);
      sTableWidget->removeRow(i);
    }
  }
  emit UpdateRenderWindows();
}

void fTumorPanel::tRemoveAllPoints()
{
  m_typeRadBtnAllTissues->setChecked(true);
  if (mCurrentTPoints)
  {
    for (int i = static_cast<int>(mCurrentTPoints->mLandmarks.size()) - 1; i >= 0; --i)
    {
      mCurrentTPoints->RemoveLandmark(i);
      tTableWidget->removeRow(i);
    }
  }
  emit UpdateRenderWindows();
  UpdateCurrentPoints();
}

// ---- Point kind, tissue type and presets.

void fTumorPanel::SetSeedType()
{
  // The first argument names the point kind, 1 for tumor and 2 for tissue points. The second is
  // the number of tumor points here, but a row in sTableDoubleClicked and a tissue type for kind
  // 2.
  emit SetActiveLandmarksTypeSignal(1, mCurrentSPoints ? static_cast<int>(mCurrentSPoints->mLandmarks.size()) : 0, 0);
  for (TissueTypeEntry& entry : m_tissueTypeEntries)
  {
    entry.button->setEnabled(false);
  }
}

// Shared by the four tissue choices. It announces the current type, opens the buttons listed in
// enabled and closes the others from type 1 on. The preset number is read later by
// MissingTissueTypes and the file name by tSave, so a new preset also needs its case there.
void fTumorPanel::ApplyPreset(int preset, const std::vector<int>& enabled, const QString& fileName)
{
  emit SetActiveLandmarksTypeSignal(2, mTissueType, 0);
  for (int type = 1; type < NumberOfTissueTypes; ++type)
  {
    const bool on = std::find(enabled.begin(), enabled.end(), type) != enabled.end();
    m_tissueTypeEntries[static_cast<std::size_t>(type)].button->setEnabled(on);
  }
  mTissueFileName = fileName;
  mTissuePreset = preset;
  for (int type = 0; type < NumberOfTissueTypes; ++type)
  {
    m_tissueTypeEntries[static_cast<std::size_t>(type)].code = TissueCodes[static_cast<std::size_t>(type)];
    m_tissueTypeEntries[static_cast<std::size_t>(type)].name = TissueNames[static_cast<std::size_t>(type)];
  }
}

void fTumorPanel::SetTissueType(int inputTissueType)
{
  // Stored before the call, because ApplyPreset sends mTissueType out in its signal.
  mTissueType = inputTissueType;
  SetTissueType();
}

void fTumorPanel::SetTissueType()
{
  ApplyPreset(0, { CSF, GM, WM, VS, ED, NCR, TU, NE, CB, VT, CAN, CAE, RTN, RTE },
              QStringLiteral("initializedPoints_all.txt"));
}

void fTumorPanel::SetVARDENTissueType()
{
  // Leaves out the ventricles, cavities and recurrence types, which are 10 to 14.
  ApplyPreset(1, { CSF, GM, WM, VS, ED, NCR, TU, NE, CB }, QStringLiteral("initializedPoints_varden.txt"));
}

void fTumorPanel::SetKIRSOPRETissueType()
{
  ApplyPreset(2, { CSF, GM, WM, VS, ED, NCR, TU, VT }, QStringLiteral("initializedPoints_kirsoPre.txt"));
}

void fTumorPanel::SetKIRSOPOSTTissueType()
{
  ApplyPreset(3, { CSF, GM, WM, VS, ED, VT, CAN, CAE, RTN, RTE }, QStringLiteral("initializedPoints_kirsoPost.txt"));
}

// Announces the current type again without touching the preset or the buttons.
void fTumorPanel::SetCurrentSelectedTissueType()
{
  emit SetActiveLandmarksTypeSignal(2, mTissueType, 0);
}

void fTumorPanel::tabSelected()
{
  // If the button is already checked, Qt emits no toggled signal and nothing further happens.
  m_typeRadBtnAllTissues->setChecked(true);
}

void fTumorPanel::sTableFocused(bool bFocused)
{
  m_seedTableFocused = bFocused;
}

void fTumorPanel::tTableFocused(bool) {}

void fTumorPanel::helpClicked()
{
  emit helpClicked_Interaction("gs_seedpoints.html");
}

// ---- Double-clicks, highlighting and keys.

void fTumorPanel::sTableDoubleClicked(int row, int col)
{
  if (!mCurrentSPoints || mCurrentSPoints->mLandmarks.empty())
  {
    return;
  }
  // Sent before the row is tested, so the kind and the cell are reported even for an inactive
  // point; only the cursor move needs an active one.
  emit SetActiveLandmarksTypeSignal(1, row, col);
  if (row >= 0 && row < static_cast<int>(mCurrentSPoints->mLandmarks.size()))
  {
    const Landmark& point = mCurrentSPoints->mLandmarks[static_cast<std::size_t>(row)];
    if (point.active)
    {
      emit MoveSlicerCursor(point.x, point.y, point.z);
    }
  }
}

void fTumorPanel::tTableDoubleClicked(int row, int col)
{
  if (!mCurrentTPoints || mCurrentTPoints->mLandmarks.empty() || row < 0 ||
      row >= static_cast<int>(mCurrentTPoints->mLandmarks.size()))
  {
    return;
  }
  const Landmark& point = mCurrentTPoints->mLandmarks[static_cast<std::size_t>(row)];
  // Copied out before any signal is sent: a connected slot that changes the list could leave the
  // reference pointing at nothing.
  const double x = point.x, y = point.y, z = point.z;
  const int type = point.id;
  mTissueType = type;
  emit SetActiveLandmarksTypeSignal(2, type, col);
  emit SetTissueTableIndex(row);
  // Background is left out along with ids outside the table. Checking the button runs
  // SetTissueType(int) only if it was not checked yet, which is why the type is stored and
  // announced directly above.
  if (type >= 1 && type < NumberOfTissueTypes)
  {
    m_tissueTypeEntries[static_cast<std::size_t>(type)].button->setChecked(true);
  }
  emit MoveSlicerCursor(x, y, z);
}

// Selects the tissue point at a given position, in stored coordinates and not in those of the
// table. Only the first match in list order is selected; without a match the selection stays. The
// last four arguments are not used.
void fTumorPanel::HighlightCurrentSelctedPoints(double x, double y, double z, double, double, double, double)
{
  if (!mCurrentTPoints || mCurrentTPoints->mLandmarks.empty())
  {
    return;
  }
  // Compared to three decimals, each coordinate cut (not rounded) in single precision.
  auto mouse = [](double v) { return std::floor(static_cast<float>(v * 1000.0)) / 1000.0f; };
  // floor goes towards minus infinity: 12.3456 becomes 12.345 and -1.2345 becomes -1.235. Both
  // sides are cut the same way and end as float, so equal thousandths compare equal with ==.
  auto stored = [](float v) { return std::floor(v * 1000.0f) / 1000.0f; };
  const float mx = mouse(x), my = mouse(y), mz = mouse(z);
  for (std::size_t i = 0; i < mCurrentTPoints->mLandmarks.size(); ++i)
  {
    const Landmark& point = mCurrentTPoints->mLandmarks[i];
    if (stored(point.x) == mx && stored(point.y) == my && stored(point.z) == mz)
    {
      SelectRow(tTableWidget, static_cast<int>(i));
      return;
    }
  }
}

void fTumorPanel::SelectRow(QTableWidget* table, int row)
{
  if (row < 0 || row >= table->rowCount())
  {
    return;
  }
  table->selectRow(row);
  // A row without an item in column 0, such as that of an inactive landmark, is selected but not
  // scrolled to.
  if (QTableWidgetItem* item = table->item(row, 0))
  {
    table->scrollToItem(item, QAbstractItemView::PositionAtTop);
    item->setSelected(true);
  }
}

// Returns -1 if nothing is selected. If several rows are, the first item in Qt's list decides.
int fTumorPanel::SelectedRow(QTableWidget* table) const
{
  const QList<QTableWidgetItem*> selected = table->selectedItems();
  return selected.isEmpty() ? -1 : selected.first()->row();
}

void fTumorPanel::MoveCursorToSelected(QTableWidget* table, const Landmarks* points)
{
  const int row = SelectedRow(table);
  if (points && row >= 0 && row < static_cast<int>(points->mLandmarks.size()))
  {
    const Landmark& point = points->mLandmarks[static_cast<std::size_t>(row)];
    // Sends the stored values, with x and y not turned as they are in the table.
    emit MoveSlicerCursor(point.x, point.y, point.z);
  }
}

void fTumorPanel::StepSelection(QTableWidget* table, const Landmarks* points, int step)
{
  const int row = SelectedRow(table);
  const int target = row + step;
  // There is no wrapping: Up on row 0 gives target -1 and the selection stays. row is tested on
  // its own because without a selection it is -1, and a step down would give the valid-looking
  // target 0.
  if (points && !points->mLandmarks.empty() && row >= 0 && target >= 0 && target < table->rowCount())
  {
    table->clearSelection();
    SelectRow(table, target);
  }
}

// The Handle methods from here on are the targets of the two key filters; each only supplies its
// own table and list to the shared method.
void fTumorPanel::HandleKeyPressingEventSTable()
{
  MoveCursorToSelected(sTableWidget, mCurrentSPoints);
}

void fTumorPanel::HandleKeyPressingEventTTable()
{
  MoveCursorToSelected(tTableWidget, mCurrentTPoints);
}

void fTumorPanel::HandleUpKeyEventSTable()
{
  StepSelection(sTableWidget, mCurrentSPoints, -1);
}

void fTumorPanel::HandleUpKeyEventTTable()
{
  StepSelection(tTableWidget, mCurrentTPoints, -1);
}

void fTumorPanel::HandleDownKeyEventSTable()
{
  StepSelection(sTableWidget, mCurrentSPoints, 1);
}

void fTumorPanel::HandleDownKeyEventTTable()
{
  StepSelection(tTableWidget, mCurrentTPoints, 1);
}

void fTumorPanel::HandleDeleteKeyEventSTable()
{
  sRemoveSelectedPoints();
}

void fTumorPanel::HandleDeleteKeyEventTTable()
{
  tRemoveSelectedPoints();
}

// ---- Point files. A file is read whole and checked before the list changes:
// a refused file leaves the list and the table as they were.

QStringList fTumorPanel::AskForPointFile(FileRequestMode mode, const QString& caption, const QString& filter,
                                         const QString& suggestedName)
{
  // Sends the question through UserInteraction instead of opening a dialog itself. Callers take an
  // empty result as "nothing chosen" and use only the first file otherwise.
  FileRequest request;
  request.mode = mode;
  request.parent = this;
  request.caption = caption;
  request.filter = filter;
  request.startPath = mCurrentPath;
  request.suggestedName = suggestedName;
  return UserInteraction::Current().ChooseFiles(request);
}

void fTumorPanel::sLoad()
{
  // Done before the question, so the panel stays on tumor points even if no file is chosen.
  m_typeRadBtnTumor->setChecked(true);
  const QStringList files = AskForPointFile(FileRequestMode::ExistingFile, tr("Load Seed Points"),
                                            tr("Seed Points (*.txt)"), QStringLiteral("init_seed.txt"));
  if (!files.isEmpty())
  {
    sLoad(files.first());
  }
}

// Reads a count line and then that many lines of x, y, z and diameter. Everything is collected in
// points first, and each refusal returns before the bound list is touched. Lines after the
// announced number are not read.
void fTumorPanel::sLoad(QString file)
{
  if (!mCurrentSPoints)
  {
    showModalMessage("Please load an image before loading the seed points '" + file.toStdString() + "'.", nullptr,
                     "Error");
    return;
  }
  std::ifstream in(file.toStdString());
  if (!in)
  {
    showModalMessage("The seed point file '" + file.toStdString() + "' cannot be opened.", nullptr, "Error");
    return;
  }
  const std::string name = file.toStdString();
  const auto refuse = [&name](std::size_t lineNumber, const std::string& problem)
  {
    showModalMessage("The seed point file '" + name + "' cannot be loaded: line " + std::to_string(lineNumber) + " " +
                       problem + ".",
                     nullptr, "Error");
  };
  std::string line;
  // The result need not be tested: for an empty file line stays empty, which the number test
  // refuses.
  ReadLine(in, line);
  double countValue = 0.0;
  // "3", "3.0" and "+3" are all accepted as three points, while "3.5" fails the comparison with
  // floor. Infinity equals its own floor, so it needs the finite test.
  if (!WholeNumber(line, countValue) || !std::isfinite(countValue) || countValue != std::floor(countValue))
  {
    refuse(1, "should hold the number of points, not '" + line + "'");
    return;
  }
  if (countValue < 0)
  {
    refuse(1, "holds a negative number of points, '" + line + "'");
    return;
  }
  // Tested while still a double, because converting a value beyond the range of int is undefined.
  // Nothing is reserved for the announced count either, so memory grows only with the lines really
  // read.
  if (countValue > static_cast<double>(Landmarks::MaximumSeedPoints))
  {
    refuse(1, "holds " + line + " points; at most " + std::to_string(Landmarks::MaximumSeedPoints) +
                " can be processed");
    return;
  }
  const int count = static_cast<int>(countValue);
  std::vector<std::vector<double>> points;
  for (int i = 0; i < count; ++i)
  {
    const std::size_t lineNumber = static_cast<std::size_t>(i) + 2;
    if (!ReadLine(in, line))
    {
      refuse(lineNumber, "is missing: the file announces " + std::to_string(count) + " points and holds " +
                           std::to_string(i));
      return;
    }
    std::vector<double> fields;
    const std::string problem = ReadPointFields(line, 4, fields);
    if (!problem.empty())
    {
      refuse(lineNumber, "(point " + std::to_string(i + 1) + ") " + problem);
      return;
    }
    // A diameter of zero is accepted; only negative ones are refused.
    if (fields[3] < 0)
    {
      refuse(lineNumber, "(point " + std::to_string(i + 1) + ") holds the negative diameter '" +
                           NumberText::Shortest(fields[3]) + "'");
      return;
    }
    points.push_back(std::move(fields));
  }
  // From here on nothing is refused, so the old points can go. A file that announces 0 points
  // simply empties the list.
  mCurrentSPoints->Clear();
  for (std::size_t i = 0; i < points.size(); ++i)
  {
    const std::vector<double>& f = points[i];
    // Turns file values into stored ones: "10 20 30 8" becomes x -10, y -20, z 30 with radius 4.
    // The last argument is the position in the file, whereas tLoad passes the tissue type there.
    mCurrentSPoints->AddLandmark(static_cast<float>(-f[0]), static_cast<float>(-f[1]), static_cast<float>(f[2]),
                                 static_cast<float>(f[3] / 2.0), 0.0, static_cast<int>(i));
  }
  // Binding the same list again rebuilds the table from it.
  SetCurrentSPoints(mCurrentSPoints);
  emit UpdateRenderWindows();
}

void fTumorPanel::sSave()
{
  m_typeRadBtnTumor->setChecked(true);
  if (!mCurrentSPoints)
  {
    return;
  }
  const QStringList files = AskForPointFile(FileRequestMode::SaveFile, tr("Save Seed Points"),
                                            tr("Seed Points (*.txt)"), QStringLiteral("init_seed.txt"));
  if (files.isEmpty())
  {
    return;
  }
  // The count covers the whole list and the loop below writes the whole list. Skipping a point in
  // only one of them would make the file announce a wrong number, and sLoad would refuse it or
  // miss points.
  std::string text = std::to_string(mCurrentSPoints->mLandmarks.size()) + "\n";
  for (const Landmark& point : mCurrentSPoints->mLandmarks)
  {
    // The reverse of loading: x and y change sign and the radius is doubled to a diameter.
    text += PointLine({ -point.x, -point.y, point.z, 2.0 * point.radius });
  }
  if (!WriteWholeFile(files.first().toStdString(), text))
  {
    showModalMessage("Cannot open " + files.first().toStdString(), nullptr, "Error");
  }
}

void fTumorPanel::tLoad()
{
  m_typeRadBtnAllTissues->setChecked(true);
  const QStringList files = AskForPointFile(FileRequestMode::ExistingFile, tr("Load Tissue Points"),
                                            tr("Tissue Points (*.txt)"), QStringLiteral("init_point.txt"));
  if (!files.isEmpty())
  {
    tLoad(files.first());
  }
}

// Reads pairs of lines, a tissue code and then its three coordinates, with no count in front. As
// for tumor points, the list changes only after the last line has been checked; a file without
// points empties it.
void fTumorPanel::tLoad(QString file)
{
  if (!mCurrentTPoints)
  {
    showModalMessage("Please load an image before loading the tissue points '" + file.toStdString() + "'.", nullptr,
                     "Error");
    return;
  }
  std::ifstream in(file.toStdString());
  if (!in)
  {
    showModalMessage("The tissue point file '" + file.toStdString() + "' cannot be opened.", nullptr, "Error");
    return;
  }
  struct Point
  {
    int type;
    std::vector<double> fields;
  };
  const std::string name = file.toStdString();
  const auto refuse = [&name](std::size_t lineNumber, const std::string& problem)
  {
    showModalMessage("The tissue point file '" + name + "' cannot be loaded: line " + std::to_string(lineNumber) +
                       " " + problem + ".",
                     nullptr, "Error");
  };
  std::vector<Point> points;
  std::string line;
  std::size_t lineNumber = 0;
  while (ReadLine(in, line))
  {
    ++lineNumber;
    // Empty lines are skipped only between pairs. One between a code and its coordinates reaches
    // ReadPointFields and is refused as holding 0 values.
    if (line.empty())
    {
      continue;
    }
    int type = -1;
    for (int t = 0; t < NumberOfTissueTypes; ++t)
    {
      // The whole line has to match, capitals included: "csf" or "CSF" followed by a blank is
      // refused.
      if (line == TissueCodes[static_cast<std::size_t>(t)])
      {
        type = t;
      }
    }
    if (type < 0)
    {
      refuse(lineNumber, "holds '" + line + "', which is no tissue type (CSF, GM, WM, ... in capitals)");
      return;
    }
    // Raised before reading, so that a missing coordinate line is reported under the number it
    // would have had.
    ++lineNumber;
    if (!ReadLine(in, line))
    {
      refuse(lineNumber, "is missing: the tissue type " + std::string(TissueCodes[static_cast<std::size_t>(type)]) +
                           " on the line before needs its three coordinates");
      return;
    }
    std::vector<double> fields;
    const std::string problem = ReadPointFields(line, 3, fields);
    if (!problem.empty())
    {
      refuse(lineNumber, problem);
      return;
    }
    // Background points are dropped, but only after their coordinates were checked, so a damaged
    // one still refuses the file.
    if (type != BG)
    {
      points.push_back({ type, std::move(fields) });
    }
  }
  mCurrentTPoints->Clear();
  for (const Point& point : points)
  {
    // A full list refuses the rest.
    mCurrentTPoints->AddLandmark(static_cast<float>(-point.fields[0]), static_cast<float>(-point.fields[1]),
                                 static_cast<float>(point.fields[2]), 0.0f, 0.0, point.type);
  }
  SetCurrentTPoints(mCurrentTPoints);
  emit UpdateRenderWindows();
}

// Returns the text of the complaint, or an empty string when saving may go ahead. It starts from
// the types the preset requires, strikes out those present in the list, and then settles the pairs
// of which one type is enough.
QString fTumorPanel::MissingTissueTypes() const
{
  // listing.at below throws for a type without an entry, so each type named in a preset's missing
  // list needs one here. ED, RTN and RTE have none because no preset requires them.
  static const std::map<int, const char*> listing = { { CSF, "  CSF (Cerebrospinal Fluid)\n" },
                                                      { GM, "  GM  (Gray Matter)\n" },
                                                      { WM, "  WM  (White Matter)\n" },
                                                      { VS, "  VS  (Vessels)\n" },
                                                      { NCR, "  NCR (Necrosis)\n" },
                                                      { TU, "  TU  (Enhancing Tumor)\n" },
                                                      { NE, "  NE  (Non-enhancing Tumor)\n" },
                                                      { CB, "  CB  (Cerebellum)\n" },
                                                      { VT, "  VT  (Ventricular CSF)\n" },
                                                      { CAN, "  CAN (Non-enhancing Cavity)\n" },
                                                      { CAE, "  CAE (Enhancing Cavity)\n" } };
  struct Pair
  {
    int first;
    int second;
    const char* note;
  };
  // The notes are joined as they are. Those of csfVt and canCae end with a line break; in preset 2
  // this puts the note of ncrTu on a line of its own.
  static const Pair tuNe{ TU, NE, "  Either TU (Enhancing Tumor) or NE (Non-enhancing Tumor) is required." };
  static const Pair csfVt{ CSF, VT, "  Either CSF (Cerebrospinal Fluid) or VT (Ventricular CSF) is required.\n" };
  static const Pair canCae{ CAN, CAE, "  Either CAN (Cavity Non Enhancing) or CAE (Cavity Enhancing) is required.\n" };
  static const Pair ncrTu{ NCR, TU, "  Either NCR (Necrosis) or TU (Enhancing Tumor) is required." };

  std::vector<int> missing;
  std::vector<Pair> pairs;
  switch (mTissuePreset)
  {
    case 1:
      missing = { CSF, GM, WM, VS, TU, NE, CB };
      pairs = { tuNe };
      break;
    case 2:
      missing = { CSF, VT, GM, WM, VS, NCR, TU };
      pairs = { csfVt, ncrTu };
      break;
    case 3:
      missing = { CSF, VT, GM, WM, VS, CAN, CAE };
      pairs = { csfVt, canCae };
      break;
    // Preset 0, all tissues, requires nothing.
    default:
      return QString();
  }
  const bool anyPoint = mCurrentTPoints && !mCurrentTPoints->mLandmarks.empty();
  if (mCurrentTPoints)
  {
    for (const Landmark& point : mCurrentTPoints->mLandmarks)
    {
      // erase with remove takes the type out wherever it stands and does nothing if it was struck
      // out before, so many points of one type do no harm.
      missing.erase(std::remove(missing.begin(), missing.end(), point.id), missing.end());
    }
  }
  if (missing.empty())
  {
    return QString();
  }
  auto isMissing = [&missing](int type) { return std::find(missing.begin(), missing.end(), type) != missing.end(); };
  auto drop = [&missing](int type) { missing.erase(std::remove(missing.begin(), missing.end(), type), missing.end()); };
  QString note;
  for (const Pair& pair : pairs)
  {
    const bool first = isMissing(pair.first);
    const bool second = isMissing(pair.second);
    // If both types are absent the note asks for either. Once the list has points, the two are
    // taken out of the detailed list, since the note covers them; with no points at all they are
    // named in both places.
    if (first && second)
    {
      note += pair.note;
      if (anyPoint)
      {
        drop(pair.first);
        drop(pair.second);
      }
    }
    else if (first)
    {
      // Only one is absent, so its partner is present and the pair is fulfilled. In preset 1 with
      // TU but no NE, NE is dropped here and no longer blocks saving.
      drop(pair.first);
    }
    else if (second)
    {
      drop(pair.second);
    }
  }
  QString list;
  for (const int type : missing)
  {
    list += listing.at(type);
  }
  if (list.isEmpty() && note.isEmpty())
  {
    return QString();
  }
  if (list.isEmpty())
  {
    return note;
  }
  // Cuts the line break of the last entry, so that exactly one blank line separates the list from
  // the notes.
  list.chop(1);
  return list + "\n\n" + note;
}

void fTumorPanel::tSave()
{
  // Checked before a file is asked for, so an incomplete set of points never gets as far as
  // choosing a name.
  const QString missing = MissingTissueTypes();
  if (!missing.isEmpty())
  {
    MessageRequest box;
    box.icon = QMessageBox::NoIcon;
    box.title = QString();
    box.text = QStringLiteral("The following required tissue type(s) are either not initialized or aren't valid:") +
               "\n\n" + missing;
    UserInteraction::Current().ShowMessage(box);
    return;
  }
  const QStringList files =
    AskForPointFile(FileRequestMode::SaveFile, tr("Save Tissue Points"), tr("Tissue Points (*.txt)"), mTissueFileName);
  if (!files.isEmpty())
  {
    tSave(files.first());
  }
}

void fTumorPanel::tSave(QString file)
{
  if (!mCurrentTPoints)
  {
    return;
  }
  std::string text;
  // Writes the points grouped by type in the order of the codes, keeping list order within a type.
  // After loading the file again the rows may therefore stand in a different order.
  for (int type = 0; type < NumberOfTissueTypes; ++type)
  {
    for (const Landmark& point : mCurrentTPoints->mLandmarks)
    {
      // Inactive points can be left out here because the file carries no count that has to agree.
      if (point.active && point.id == type)
      {
        text +=
          std::string(TissueCodes[static_cast<std::size_t>(type)]) + "\n" + PointLine({ -point.x, -point.y, point.z });
      }
    }
  }
  if (!WriteWholeFile(file.toStdString(), text))
  {
    showModalMessage("Cannot open " + file.toStdString(), nullptr, "Error");
  }
}
