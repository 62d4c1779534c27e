#include "app/ScheduleGrid.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "app/datafile/AppStatement.h"
#include "engine/access/VLMQuery.h"
#include "engine/core/VLMCursor.h"
#include "engine/foundation/VLMVariant.h"
#include "platform/ByteOrder.h"
#include "platform/db/Fields.h"

namespace {

constexpr char kScheduleSelect[] =
    "select s.mth_start, s.wk_start, s.activity_id, s.activity_type_id, s.variety_id, "
    "v.variety_name, vp.plant_name vp_plant_name, p.plant_name p_plant_name, t.sort_order "
    "from schedule s "
    "left outer join activity_type t on t.activity_type_id = s.activity_type_id "
    "left outer join variety v on v.variety_id = s.variety_id "
    "left outer join plant vp on vp.plant_id = v.plant_id "
    "left outer join plant p on p.plant_id = s.plant_id";

// A whole text as a 32-bit integer (an optional sign, then digits); nothing otherwise.
std::optional<int> ParseBandInt(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Splits at the last blank: what lies before it and what lies after it; no blank: nothing.
std::optional<std::pair<std::string_view, std::string_view>> SplitAtLastBlank(
    std::string_view text) {
  const size_t blank = text.rfind(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, blank), text.substr(blank + 1)};
}

int GridIntOrZero(data_file::TAppStatement& statement, std::string_view column) {
  return statement.IsNull(column) ? 0 : statement.Int(column);
}

const std::string kEmptyGridCell;

// ScheduleCellLine's parts, each written into Out (room for kSortOrderPrefixMax or
// kLineNumbersMax bytes), their length returned: the sort order with its blank, and the two
// numbers with the feed.
constexpr size_t kSortOrderPrefixMax = 32;
constexpr size_t kLineNumbersMax = 32;

size_t WriteSortOrderPrefix(char* out, int sortOrder) {
  if (sortOrder >= 0 && sortOrder <= 9999) {
    // The common case, four digits with their zeros and the blank, written at once.
    const auto n = static_cast<unsigned>(sortOrder);
    out[0] = static_cast<char>('0' + n / 1000);
    out[1] = static_cast<char>('0' + n / 100 % 10);
    out[2] = static_cast<char>('0' + n / 10 % 10);
    out[3] = static_cast<char>('0' + n % 10);
    out[4] = ' ';
    return 5;
  }
  const int64_t order = sortOrder;
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, order < 0 ? -order : order);
  const auto length = static_cast<size_t>(end - digits);
  size_t size = 0;
  if (order < 0) out[size++] = '-';
  for (size_t pad = length; pad < 4; ++pad) out[size++] = '0';
  std::memcpy(out + size, digits, length);
  size += length;
  out[size++] = ' ';
  return size;
}

// A number of WriteLineNumbers (at most 11 bytes) at out, the end of its digits returned: one of
// 0 to 9 (an activity type's, as a garden's are) at once, any other through to_chars.
char* WriteLineNumber(char* out, int number) {
  if (static_cast<unsigned>(number) < 10) {
    *out = static_cast<char>('0' + number);
    return out + 1;
  }
  return std::to_chars(out, out + 11, number).ptr;
}

size_t WriteLineNumbers(char* out, int activityId, int activityTypeId) {
  // " " int32 " " int32 "\n"
  char* end = out;
  *end++ = ' ';
  end = WriteLineNumber(end, activityId);
  *end++ = ' ';
  end = WriteLineNumber(end, activityTypeId);
  *end++ = '\n';
  return static_cast<size_t>(end - out);
}

void AppendSortOrderPrefix(std::string& out, int sortOrder) {
  char prefix[kSortOrderPrefixMax];
  out.append(prefix, WriteSortOrderPrefix(prefix, sortOrder));
}

void AppendLineNumbers(std::string& out, int activityId, int activityTypeId) {
  char numbers[kLineNumbersMax];
  out.append(numbers, WriteLineNumbers(numbers, activityId, activityTypeId));
}

// The fill's lines written one after another straight into the fill's buffer, which is kept
// longer than what they use (its bytes past Used() are slack; Finish cuts them off), so that a
// part costs a copy and a room check, not a string append.
class TGridLineWriter {
 public:
  explicit TGridLineWriter(std::string& Out) : FOut(Out), FUsed(Out.size()) {}
  // Room for Size bytes at the end of what is used; Advance(n) takes n of them. Valid until the
  // next Room or Add.
  char* Room(size_t Size) {
    if (Size > FOut.size() - FUsed) FOut.resize(std::max(FOut.size() * 2, FUsed + Size + 4096));
    return FOut.data() + FUsed;
  }
  void Advance(size_t Size) { FUsed += Size; }
  // Data may be nil when Size is 0 (an empty name's view).
  void Add(const char* Data, size_t Size) {
    if (Size == 0) return;
    std::memcpy(Room(Size), Data, Size);
    FUsed += Size;
  }
  void Add(std::string_view Text) { Add(Text.data(), Text.size()); }
  size_t Used() const { return FUsed; }
  // The buffer becomes what is used.
  void Finish() { FOut.resize(FUsed); }

 private:
  std::string& FOut;
  size_t FUsed;
};

void AppendDisplayName(std::string& out, int varietyId, std::string_view varietyName,
                       std::string_view varietyPlantName, std::string_view plantName) {
  if (varietyId == 0) {
    out += plantName;
    return;
  }
  out += varietyPlantName;
  out += " (";
  out += varietyName;
  out += ')';
}

// A column of the fill's rows, read through the dataset's planned read (its field found once
// for all rows, no conversion between) when the field is of type Type and its engine field of
// one of the base types Bases, else through the field. Valid while the query stays open on the
// cursor it was made on (one pass over the rows). Each Read takes the row's record as the
// query's PlannedRowRecord gave it on the current row (one look-up for the row's columns).
class TGridPlannedColumn {
 protected:
  TGridPlannedColumn(TVLMQuery& Query, TField* Field, TFieldType Type,
                     std::initializer_list<TVLMBaseFieldType> Bases)
      : FQuery(Query), FField(Field), FFieldNo(Field->FieldNo() - 1) {
    FPlanned = Field->DataType() == Type && FFieldNo >= 0 &&
               Query.PlanFieldRead(FFieldNo, false, FRead) && FRead.Field != nullptr &&
               std::find(Bases.begin(), Bases.end(), FRead.Field->BaseFieldType) != Bases.end();
  }
  // The current row's value into FValue through the planned read.
  void ReadPlanned() { FQuery.ReadPlannedField(FValue, FRead, FFieldNo, false, false); }

  TVLMQuery& FQuery;
  TField* FField;
  int32_t FFieldNo;
  bool FPlanned = false;
  TVLMFieldRead FRead;
  TVLMVariant FValue;
};

// An integer column of the fill's rows, read as TField::AsInteger reads it (a null as 0): a
// 32-bit integer field through the planned read, any other through the field.
class TGridIntColumn : TGridPlannedColumn {
 public:
  TGridIntColumn(TVLMQuery& Query, TField* Field)
      : TGridPlannedColumn(Query, Field, ftInteger, {bftSignedInt32}) {}
  // The planned read in place; the other reads out of line.
  [[gnu::always_inline]] int Read(const uint8_t* Row) {
    int32_t number = 0;
    if (FPlanned &&
        FQuery.ReadPlannedInt32(Row, FRead, number) != TVLMQuery::kVLMPlannedNotPlanned)
      return number;
    return ReadOtherwise();
  }

 private:
  [[gnu::noinline]] int ReadOtherwise() {
    if (!FPlanned) return FField->AsInteger();
    ReadPlanned();
    if (FValue.GetIsNull()) return 0;
    if (FValue.DataType != bftSignedInt32 || FValue.DataSize < 4 || FValue.Data == nullptr)
      return FField->AsInteger();
    int32_t value = 0;
    std::memcpy(&value, FValue.Data, sizeof value);
    return value;
  }
};

// A text column of the fill's rows, read as TField::AsString reads it (a null as ""): an 8-bit
// text field through the planned read, lent from the record (valid until the query moves), cut
// where the field's own read cuts it (GetDataFieldData, then AsString): at its zero byte, and to
// the field's size, its data size less the terminator and the shown field's bytes; any other
// field through the field.
class TGridTextColumn : TGridPlannedColumn {
 public:
  TGridTextColumn(TVLMQuery& Query, TField* Field)
      : TGridPlannedColumn(Query, Field, ftString, {bftChar, bftVarchar}) {
    const TVLMCursor* cursor = FPlanned ? Query.Handle() : nullptr;
    const TVLMFieldDefs* shown =
        cursor == nullptr ? nullptr
                          : (cursor->FVisibleFieldDefs != nullptr ? cursor->FVisibleFieldDefs.get()
                                                                  : cursor->FFieldDefs.get());
    FPlanned = shown != nullptr && FFieldNo < shown->GetCount();
    if (FPlanned) {
      FLimit = std::min({std::max(Field->DataSize() - 1, 0), std::max(Field->Size(), 0),
                         std::max(shown->GetDef(FFieldNo)->MemoryDataSize, 0)});
    }
  }
  // The text, valid until the query moves or the next read.
  std::string_view Read(const uint8_t* Row) {
    if (!FPlanned) {
      FText = FField->AsString();
      return FText;
    }
    std::string_view read;
    switch (FQuery.ReadPlannedNarrowText(Row, FRead, read)) {
      case TVLMQuery::kVLMPlannedRead:
        return read.substr(0, static_cast<size_t>(FLimit));
      case TVLMQuery::kVLMPlannedNull:
        return {};
      case TVLMQuery::kVLMPlannedNotPlanned:
        break;
    }
    ReadPlanned();
    if (FValue.GetIsNull() || FValue.DataSize <= 0) return {};
    const auto* text = static_cast<const char*>(FValue.Data);
    const size_t room = std::min(static_cast<size_t>(FValue.DataSize), static_cast<size_t>(FLimit));
    return {text, strnlen(text, room)};
  }

 private:
  int32_t FLimit = 0;
  std::string FText;
};

// One line of a cell, as a place in the fill's buffer of lines, with its first 16 bytes as two
// big-endian numbers (zeros past its end) that order most pairs of lines without reading them.
struct TGridLineSpan {
  uint64_t Head0;
  uint64_t Head1;
  uint32_t Offset;
  uint32_t Length;
};

// The span of the line the writer wrote last, from Offset to what it has used: its head read
// as two words where it stands (the writer keeps room for 16 bytes behind it), the bytes past
// the line's end taken as zeros.
TGridLineSpan WrittenLineSpan(TGridLineWriter& Writer, size_t Offset) {
  const size_t length = Writer.Used() - Offset;
  const auto* head = reinterpret_cast<const uint8_t*>(Writer.Room(16)) - length;
  uint64_t head0 = uint64_t{LoadBE32(head)} << 32 | LoadBE32(head + 4);
  uint64_t head1 = uint64_t{LoadBE32(head + 8)} << 32 | LoadBE32(head + 12);
  if (length < 8) {
    head0 = length == 0 ? 0 : head0 & ~uint64_t{0} << (64 - 8 * length);
    head1 = 0;
  } else if (length < 16) {
    head1 = length == 8 ? 0 : head1 & ~uint64_t{0} << (128 - 8 * length);
  }
  return {head0, head1, static_cast<uint32_t>(Offset), static_cast<uint32_t>(length)};
}

// Byte-wise order of the lines' texts: the heads decide unless they are equal (then the texts,
// which may also be equal, or one a prefix of the other, or hold a zero byte).
bool GridLineLess(std::string_view buffer, const TGridLineSpan& a, const TGridLineSpan& b) {
  if (a.Head0 != b.Head0) return a.Head0 < b.Head0;
  if (a.Head1 != b.Head1) return a.Head1 < b.Head1;
  return buffer.substr(a.Offset, a.Length) < buffer.substr(b.Offset, b.Length);
}

}  // namespace

TMonthWeek AddWeeks(TMonthWeek date, int weeks) {
  const int index = (date.Month - 1) * 4 + (date.Week - 1) + weeks % 48;
  return {index / 4 % 12 + 1, index % 4 + 1};
}

int ScheduleEndMonth(int startMonth, int monthsToShow) {
  const int end = startMonth + monthsToShow - 1;
  return end > 12 ? end - 12 : end;
}

std::string ScheduleMonthCondition(int startMonth, int monthsToShow) {
  const int end = ScheduleEndMonth(startMonth, monthsToShow);
  const std::string start = std::to_string(startMonth);
  if (startMonth == end) return " where s.mth_start = " + start;
  const char* joiner = startMonth < end ? " and s.mth_start <= " : " or s.mth_start <= ";
  return " where s.mth_start >= " + start + joiner + std::to_string(end);
}

std::string ScheduleSelectSQL(int startMonth, int monthsToShow) {
  return kScheduleSelect + ScheduleMonthCondition(startMonth, monthsToShow) +
         " order by s.mth_start, s.wk_start, t.sort_order";
}

std::string ScheduleDisplayName(int varietyId, const std::string& varietyName,
                                const std::string& varietyPlantName, const std::string& plantName) {
  std::string name;
  AppendDisplayName(name, varietyId, varietyName, varietyPlantName, plantName);
  return name;
}

std::string ScheduleCellLine(int sortOrder, const std::string& displayName, int activityId,
                             int activityTypeId) {
  std::string line;
  AppendSortOrderPrefix(line, sortOrder);
  line += displayName;
  AppendLineNumbers(line, activityId, activityTypeId);
  return line;
}

std::string MergeCellLine(const std::string& cell, const std::string& line) {
  size_t position = 0;
  while (position < cell.size()) {
    const size_t feed = cell.find('\n', position);
    const size_t next = feed == std::string::npos ? cell.size() : feed + 1;
    if (std::string_view(cell).substr(position, next - position).compare(line) > 0) break;
    position = next;
  }
  return cell.substr(0, position) + line + cell.substr(position);
}

std::vector<std::string> CellLines(std::string_view cell) {
  std::vector<std::string> lines;
  while (!cell.empty()) {
    const size_t feed = cell.find('\n');
    const std::string_view line = cell.substr(0, feed);
    if (!line.empty()) lines.emplace_back(line);
    if (feed == std::string_view::npos) break;
    cell.remove_prefix(feed + 1);
  }
  return lines;
}

TBandText ParseBandLine(std::string_view line) {
  TBandText band;
  const auto type = SplitAtLastBlank(line);
  if (!type) return band;
  band.ActivityTypeId = ParseBandInt(type->second).value_or(-1);
  const auto id = SplitAtLastBlank(type->first);
  if (!id) return band;
  band.ActivityId = ParseBandInt(id->second).value_or(-1);
  const std::string_view rest = id->first;
  const size_t blank = rest.find(' ');
  band.Name = std::string(blank == std::string_view::npos ? rest : rest.substr(blank + 1));
  return band;
}

int ScheduleBandHeight(int textHeight) {
  return std::max(textHeight + 2, kScheduleDefaultRowHeight);
}

// ---- TScheduleGridModel ----

TScheduleGridModel::TScheduleGridModel() {
  Clear([](int, bool) { return std::string(); });
}

bool TScheduleGridModel::SetStartMonth(int month) {
  if (month < 1 || month > 12) return false;
  FStartMonth = month;
  return true;
}

bool TScheduleGridModel::SetMonthsToShow(int count) {
  if (count < 1 || count > 12) return false;
  FMonthsToShow = count;
  return true;
}

const std::string& TScheduleGridModel::Cell(int col, int row) const {
  if (row < 0 || row >= RowCount() || col < 0 || col >= ColCount()) return kEmptyGridCell;
  return FCells[row][col];
}

int TScheduleGridModel::ColumnMonth(int col) const {
  if (col < 1 || col >= ColCount()) return -1;
  return (FStartMonth + col - 2) % 12 + 1;
}

int TScheduleGridModel::ColumnOfMonth(int month) const {
  if (month < 1 || month > 12) return -1;
  const int col = month >= FStartMonth ? month - FStartMonth + 1 : month + 12 - FStartMonth + 1;
  return col < ColCount() ? col : -1;
}

void TScheduleGridModel::Clear(TMonthNamer monthNames) {
  FCells.assign(kScheduleRowCount, std::vector<std::string>(FMonthsToShow + 1));
  for (int col = 1; col <= FMonthsToShow; ++col) FCells[0][col] = monthNames(ColumnMonth(col), true);
  for (int week = 1; week <= 4; ++week) FCells[week][0] = "Week " + std::to_string(week);
}

bool TScheduleGridModel::AddRow(const TScheduleRow& row) {
  if (row.Week < 1 || row.Week > 4) return false;
  const int col = ColumnOfMonth(row.Month);
  if (col < 1) return false;
  const std::string name =
      ScheduleDisplayName(row.VarietyId, row.VarietyName, row.VarietyPlantName, row.PlantName);
  std::string& cell = FCells[row.Week][col];
  cell = MergeCellLine(cell, ScheduleCellLine(row.SortOrder, name, row.ActivityId,
                                              row.ActivityTypeId));
  return true;
}

void TScheduleGridModel::Fill(data_file::TAppStatement& statement, TMonthNamer monthNames) {
  Clear(monthNames);
  // Each data cell's lines are gathered, then put in order once: the same cells as AddRow
  // merging each line as it arrives (a sort by the line's bytes), without copying a cell of
  // hundreds of lines for every line added. The lines are written one after another into one
  // buffer; a cell keeps the places of its own.
  const size_t cols = static_cast<size_t>(ColCount());
  std::vector<std::vector<TGridLineSpan>> cellLines(static_cast<size_t>(RowCount()) * cols);
  std::string buffer;
  TGridLineWriter line(buffer);
  // ColumnOfMonth of each month 0 to 12, looked up for every row (a month outside them has no
  // column either).
  std::array<int, 13> monthColumns{};
  for (size_t m = 0; m < monthColumns.size(); ++m)
    monthColumns[m] = ColumnOfMonth(static_cast<int>(m));
  try {
    statement.Open(ScheduleSelectSQL(FStartMonth, FMonthsToShow));
    // The columns found by name once, not for every row. A null reads as 0 or "" (Fields.h),
    // as the row's defaults are.
    TVLMQuery& query = statement.Query();
    TGridIntColumn month(query, query.FieldByName("mth_start"));
    TGridIntColumn week(query, query.FieldByName("wk_start"));
    TGridIntColumn activity(query, query.FieldByName("activity_id"));
    TGridIntColumn type(query, query.FieldByName("activity_type_id"));
    TGridIntColumn variety(query, query.FieldByName("variety_id"));
    TGridTextColumn varietyName(query, query.FieldByName("variety_name"));
    TGridTextColumn varietyPlantName(query, query.FieldByName("vp_plant_name"));
    TGridTextColumn plantName(query, query.FieldByName("p_plant_name"));
    TGridIntColumn sortOrder(query, query.FieldByName("sort_order"));
    for (statement.First(); !statement.Eof(); statement.Next()) {
      const uint8_t* row = query.PlannedRowRecord();
      // Where the row goes first: a row that is not placed reads no more.
      const int rowWeek = week.Read(row);
      if (rowWeek < 1 || rowWeek > 4) continue;
      const auto rowMonth = static_cast<unsigned>(month.Read(row));
      const int col = rowMonth < monthColumns.size() ? monthColumns[rowMonth] : -1;
      if (col < 1) continue;
      const size_t start = line.Used();
      line.Advance(WriteSortOrderPrefix(line.Room(kSortOrderPrefixMax), sortOrder.Read(row)));
      // The display name (AppendDisplayName's) reads only the names it shows.
      const int varietyId = variety.Read(row);
      if (varietyId == 0) {
        line.Add(plantName.Read(row));
      } else {
        // Each name taken before the next read (a read lends the record's bytes).
        line.Add(varietyPlantName.Read(row));
        line.Add(" (", 2);
        line.Add(varietyName.Read(row));
        line.Add(")", 1);
      }
      const int activityId = activity.Read(row);
      line.Advance(WriteLineNumbers(line.Room(kLineNumbersMax), activityId, type.Read(row)));
      cellLines[static_cast<size_t>(rowWeek) * cols + static_cast<size_t>(col)].push_back(
          WrittenLineSpan(line, start));
    }
  } catch (...) {  // a fill shows what it read; no message
  }
  line.Finish();
  try {
    statement.Close();
  } catch (...) {
  }
  const std::string_view lineBytes = buffer;
  const auto text = [lineBytes](const TGridLineSpan& line) {
    return lineBytes.substr(line.Offset, line.Length);
  };
  for (int week = 1; week <= 4; ++week) {
    for (size_t col = 1; col < cols; ++col) {
      std::vector<TGridLineSpan>& cell = cellLines[static_cast<size_t>(week) * cols + col];
      // Equal lines are equal bytes: the sort's order among them never shows.
      std::sort(cell.begin(), cell.end(), [lineBytes](const TGridLineSpan& a, const TGridLineSpan& b) {
        return GridLineLess(lineBytes, a, b);
      });
      size_t size = 0;
      for (const TGridLineSpan& line : cell) size += line.Length;
      std::string& target = FCells[static_cast<size_t>(week)][col];
      target.reserve(size);
      for (const TGridLineSpan& line : cell) target += text(line);
    }
  }
}

int TScheduleGridModel::BandCount(int col, int row) const {
  if (col < 1 || row < 1) return 0;
  // CellLines' count, without copying the lines.
  int count = 0;
  std::string_view cell = Cell(col, row);
  while (!cell.empty()) {
    const size_t feed = cell.find('\n');
    if (feed != 0) ++count;
    if (feed == std::string_view::npos) break;
    cell.remove_prefix(feed + 1);
  }
  return count;
}

int TScheduleGridModel::RowBandCount(int row) const {
  int most = 0;
  for (int col = 1; col < ColCount(); ++col) most = std::max(most, BandCount(col, row));
  return most;
}

std::optional<TBandText> TScheduleGridModel::BandAt(int col, int row, int offsetY,
                                                    int bandHeight) const {
  if (col < 1 || row < 1 || col >= ColCount() || row >= RowCount()) return std::nullopt;
  if (offsetY < 0 || bandHeight <= 0) return std::nullopt;
  const std::vector<std::string> lines = CellLines(Cell(col, row));
  const size_t band = static_cast<size_t>(offsetY / bandHeight);
  if (band >= lines.size()) return std::nullopt;
  return ParseBandLine(lines[band]);
}

// ---- TScheduleLegend ----

std::optional<int32_t> TScheduleLegend::Colour(int activityTypeId) const {
  if (activityTypeId < 1 || activityTypeId > 4) return std::nullopt;
  return FColours[activityTypeId - 1];
}

void TScheduleLegend::Read(data_file::TAppStatement& statement) {
  try {
    statement.Open("select activity_type_id, colour_value from activity_type");
    for (statement.First(); !statement.Eof(); statement.Next()) {
      const int type = GridIntOrZero(statement, "activity_type_id");
      if (type < 1 || type > 4 || statement.IsNull("colour_value")) continue;
      FColours[type - 1] = statement.Int("colour_value") & 0x00FFFFFF;
    }
  } catch (...) {  // the legend keeps its colours; no message
  }
  try {
    statement.Close();
  } catch (...) {
  }
}

// ---- TActivityTimetable ----

void TActivityTimetable::AddScheduleRow(int month, int week, int activityTypeId) {
  const TMonthWeek date{month, week};
  switch (activityTypeId) {
    case kActivityTypeSow:
      Sow = date;
      break;
    case kActivityTypeTransplant:
      Transplant = date;
      break;
    case kActivityTypeThin:
      Thin = date;
      break;
    case kActivityTypeHarvest:
      (HarvestRows == 0 ? HarvestStart : HarvestEnd) = date;
      ++HarvestRows;
      break;
    default:
      break;
  }
}

void TActivityTimetable::PlaceHarvest(TMonthWeek harvestDate) {
  if (HarvestRows == 0 || !harvestDate.Valid()) return;
  HarvestStart = harvestDate;
  HarvestEnd = HarvestRows > 1 ? AddWeeks(harvestDate, HarvestRows - 1) : TMonthWeek{};
}

void TActivityTimetable::Read(data_file::TAppStatement& statement, int activityId) {
  const std::string id = data_file::SQLInt(activityId);
  try {
    statement.Open("select mth_start, wk_start, activity_type_id from schedule where activity_id = " +
                   id);
    for (statement.First(); !statement.Eof(); statement.Next())
      AddScheduleRow(GridIntOrZero(statement, "mth_start"), GridIntOrZero(statement, "wk_start"),
                     GridIntOrZero(statement, "activity_type_id"));
    statement.Open("select harvest_mth, harvest_wk from activity where activity_id = " + id);
    if (!statement.Eof())
      PlaceHarvest({GridIntOrZero(statement, "harvest_mth"), GridIntOrZero(statement, "harvest_wk")});
  } catch (...) {  // the box shows what was read; no message
  }
  try {
    statement.Close();
  } catch (...) {
  }
}

std::vector<std::string> ScheduleDetailsLines(const std::string& name,
                                              const TActivityTimetable& timetable,
                                              TScheduleGridModel::TMonthNamer monthNames) {
  if (!timetable.Sow.Valid() || !timetable.HarvestStart.Valid()) return {};
  const auto date = [monthNames](TMonthWeek d) {
    return monthNames(d.Month, false) + " week " + std::to_string(d.Week);
  };
  std::vector<std::string> lines{name, "Sow: " + date(timetable.Sow)};
  if (timetable.Transplant.Valid()) lines.push_back("Transplant: " + date(timetable.Transplant));
  if (timetable.Thin.Valid()) lines.push_back("Thin: " + date(timetable.Thin));
  std::string harvest = "Harvest: " + date(timetable.HarvestStart);
  if (timetable.HarvestEnd.Valid()) harvest += " to " + date(timetable.HarvestEnd);
  lines.push_back(harvest);
  return lines;
}
