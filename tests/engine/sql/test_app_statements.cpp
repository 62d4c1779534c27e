// The application's statements end to end: every text that a form builds (the settings, the
// plant tree, the editors' reads, inserts with the read-back of their keys, updates and delete
// chains, the schedule rows, the grid, the legend and the activity list) run through one query
// component on an encrypted data file made by the schema script, in the order of a scripted
// session, each result compared with rows written by hand; the file closed, opened again and
// read again, the consistency checker at the end.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "AppStatementSupport.h"

namespace app_statements_test {

using namespace app_statement_test;

// Columns of the grid read, in its select order: the schedule row's month, week, activity, type
// and variety, the variety's name, the name of the variety's plant (vp), the name of the row's own
// plant (p), and the type's sort_order. A schedule row names either a plant or a variety, the
// other id being 0, so one of the two plant names comes back "-": variety 1 gives
// "3/2/1/1/1/Kelvedon Wonder/Pea/-/1", plant 3 gives "3/3/2/2/0/-/-/Leek/2". Within one month and
// week the order is by sort_order, not type id: activity 3 wrote type 4 before type 1 at 5/1, yet
// type 1 (sort 1) is expected before type 4 (sort 3).
constexpr char kGridFields[] =
    "mth_start;wk_start;activity_id;activity_type_id;variety_id;variety_name;vp_plant_name;"
    "p_plant_name;sort_order";
// Columns of the activity list: plant_name comes from the activity's own plant and var_plant_name
// from the plant of its variety. Every activity here is inserted without a type, so each reads
// back the name of its default type, Sow. The list sorts on plant_name first, and the expected
// rows put activities with no plant name ahead of named ones: after the changes, the month 7 read
// has activity 1 (a variety of Garden Pea) first, then Bean, then Leek. Two varieties of one plant
// then follow variety_name, Aquadulce before Runner.
constexpr char kListFields[] =
    "activity_id;activity_type;variety_id;variety_name;plant_name;var_plant_name;sow_mth;sow_wk;"
    "harvest_mth;harvest_wk";
// Columns of the plant tree. The left outer join keeps a plant with no variety and fills the
// variety columns with "-", as in "3/Leek/-/-", while a plant with two varieties gives two rows.
// The order is by plant_name then variety_name, so renaming Pea to Garden Pea in kChanges moves it
// from last place to between Bean and Leek.
constexpr char kTreeFields[] = "plant_id;plant_name;variety_id;variety_name";
// Columns of the plant editor's read, in the column order of the plant inserts and updates, so an
// expected row such as "Bean/5/9/8/10/0/3" lines up with the values written. A plant_id with no
// row (9) expects the empty string, meaning no rows at all rather than a row of dashes.
constexpr char kPlantFields[] =
    "plant_name;dys_germination_start;dys_germination_end;wks_mature_start;wks_mature_end;"
    "wks_thin;wks_transplant";
// Columns of the variety editor's read, ending with the notes memo. Negative values come back as
// written, as the -1 of Runner's wks_transplant. Runner's note "tall; needs canes" holds a
// semicolon inside quotes, in the same text whose ";\n" separates the insert from its key
// read-back; the insert still expects key 2 and the later read expects the note whole.
constexpr char kVarietyFields[] =
    "plant_id;variety_name;dys_germination_start;dys_germination_end;wks_mature_start;"
    "wks_mature_end;wks_thin;wks_transplant;notes";
// Columns of the window-settings read. This list and the others that begin with "~" belong to
// reads with no order by, and their expected rows are written in ascending order: the settings
// were inserted as maximised, top, left, height, width, but are expected as height, left,
// maximised, top, width. The like 'window%' pattern matches from the start of the key, which keeps
// 'last_window' out of the result.
constexpr char kSettingFields[] = "~setting_key;setting_value";

// A first run: the window settings are not stored yet, so they are inserted, and one of them is
// then updated in place.
const Step kSettings[] = {
    {"select setting_key, setting_value from setting where setting_key like 'window%'",
     kSettingFields, ""},
    {"select count(*) key_exists from setting where setting_key='window_maximised'", "key_exists",
     "0"},
    {"insert into setting(setting_key, setting_value) values('window_maximised', '0')", nullptr,
     "1"},
    {"insert into setting(setting_key, setting_value) values('window_top', '144')", nullptr, "1"},
    {"insert into setting(setting_key, setting_value) values('window_left', '164')", nullptr, "1"},
    {"insert into setting(setting_key, setting_value) values('window_height', '480')", nullptr,
     "1"},
    {"insert into setting(setting_key, setting_value) values('window_width', '696')", nullptr, "1"},
    // A key of another prefix, which the window-settings read leaves out.
    {"insert into setting(setting_key, setting_value) values('last_window', 'grid')", nullptr, "1"},
    {"select count(*) key_exists from setting where setting_key='window_top'", "key_exists", "1"},
    {"update setting set setting_value='160' where setting_key='window_top'", nullptr, "1"},
    {"select setting_key, setting_value from setting where setting_key like 'window%'",
     kSettingFields,
     "window_height/480 | window_left/164 | window_maximised/0 | window_top/160 | "
     "window_width/696"},
};

// Plants (the first with its first variety, as the plant editor makes both), varieties from the
// variety editor, activities and their schedule rows. Every insert reads its key back; each row
// of that result holds it.
const Step kFill[] = {
    {"insert into plant(plant_name, dys_germination_start, dys_germination_end, wks_mature_start, "
     "wks_mature_end, wks_thin, wks_transplant) values('Pea', 7, 14, 10, 12, 2, 0);\n"
     "select lastautoinc(plant, plant_id) plant_id from plant",
     "plant_id", "1"},
    {"insert into variety(plant_id, variety_name, dys_germination_start, dys_germination_end, "
     "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes) values(1, 'Kelvedon "
     "Wonder', 0, 0, 0, 0, -1, 0, '');\nselect lastautoinc(variety, variety_id) variety_id from "
     "variety",
     "variety_id", "1"},
    {"insert into plant(plant_name, dys_germination_start, dys_germination_end, wks_mature_start, "
     "wks_mature_end, wks_thin, wks_transplant) values('Bean', 5, 9, 8, 10, 0, 3);\n"
     "select lastautoinc(plant, plant_id) plant_id from plant",
     "plant_id", "2 | 2"},
    {"insert into variety(plant_id, variety_name, dys_germination_start, dys_germination_end, "
     "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes) values(2, 'Runner', 6, "
     "8, 9, 11, 0, -1, 'tall; needs canes');\nselect lastautoinc(variety, variety_id) variety_id "
     "from variety",
     "variety_id", "2 | 2"},
    {"insert into variety(plant_id, variety_name, dys_germination_start, dys_germination_end, "
     "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes) values(2, 'Aquadulce', "
     "0, 0, 0, 0, 0, 2, 'autumn sown');\nselect lastautoinc(variety, variety_id) variety_id from "
     "variety",
     "variety_id", "3 | 3 | 3"},
    {"insert into plant(plant_name, dys_germination_start, dys_germination_end, wks_mature_start, "
     "wks_mature_end, wks_thin, wks_transplant) values('Leek', 8, 12, 20, 30, 0, 6);\n"
     "select lastautoinc(plant, plant_id) plant_id from plant",
     "plant_id", "3 | 3 | 3"},
    // Activities: of variety 1, of plant 3, of variety 2, of plant 1, of variety 3, of plant 2.
    {"insert into activity(sow_mth, sow_wk, harvest_mth, harvest_wk, plant_id, variety_id) "
     "values(3, 2, 6, 1, 0, 1);\nselect lastautoinc(activity, activity_id) activity_id from "
     "activity",
     "activity_id", "1"},
    {"insert into activity(sow_mth, sow_wk, harvest_mth, harvest_wk, plant_id, variety_id) "
     "values(2, 1, 7, 3, 3, 0);\nselect lastautoinc(activity, activity_id) activity_id from "
     "activity",
     "activity_id", "2 | 2"},
    {"insert into activity(sow_mth, sow_wk, harvest_mth, harvest_wk, plant_id, variety_id) "
     "values(5, 1, 8, 2, 0, 2);\nselect lastautoinc(activity, activity_id) activity_id from "
     "activity",
     "activity_id", "3 | 3 | 3"},
    {"insert into activity(sow_mth, sow_wk, harvest_mth, harvest_wk, plant_id, variety_id) "
     "values(3, 4, 6, 3, 1, 0);\nselect lastautoinc(activity, activity_id) activity_id from "
     "activity",
     "activity_id", "4 | 4 | 4 | 4"},
    {"insert into activity(sow_mth, sow_wk, harvest_mth, harvest_wk, plant_id, variety_id) "
     "values(10, 2, 5, 3, 0, 3);\nselect lastautoinc(activity, activity_id) activity_id from "
     "activity",
     "activity_id", "5 | 5 | 5 | 5 | 5"},
    {"insert into activity(sow_mth, sow_wk, harvest_mth, harvest_wk, plant_id, variety_id) "
     "values(4, 3, 7, 1, 2, 0);\nselect lastautoinc(activity, activity_id) activity_id from "
     "activity",
     "activity_id", "6 | 6 | 6 | 6 | 6 | 6"},
    {"delete from schedule where activity_id = 1", nullptr, "0"},
    {"insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
     "wk_start) values(1, 1, 0, 1, 3, 2)",
     nullptr, "1"},
    {"insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
     "wk_start) values(1, 3, 0, 1, 6, 1)",
     nullptr, "1"},
    {"insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
     "wk_start) values(1, 3, 0, 1, 6, 4)",
     nullptr, "1"},
    {"insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
     "wk_start) values(2, 1, 3, 0, 2, 1)",
     nullptr, "1"},
    {"insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
     "wk_start) values(2, 2, 3, 0, 3, 3)",
     nullptr, "1"},
    {"insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
     "wk_start) values(2, 3, 3, 0, 7, 3)",
     nullptr, "1"},
    {"insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
     "wk_start) values(3, 4, 0, 2, 5, 1)",
     nullptr, "1"},
    {"insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
     "wk_start) values(3, 1, 0, 2, 5, 1)",
     nullptr, "1"},
    {"insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
     "wk_start) values(3, 3, 0, 2, 8, 2)",
     nullptr, "1"},
    {"insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
     "wk_start) values(4, 1, 1, 0, 3, 4)",
     nullptr, "1"},
    {"insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
     "wk_start) values(4, 3, 1, 0, 6, 3)",
     nullptr, "1"},
    {"insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
     "wk_start) values(5, 1, 0, 3, 10, 2)",
     nullptr, "1"},
    {"insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
     "wk_start) values(5, 3, 0, 3, 5, 3)",
     nullptr, "1"},
    {"insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
     "wk_start) values(6, 1, 2, 0, 4, 3)",
     nullptr, "1"},
    {"insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
     "wk_start) values(6, 2, 2, 0, 7, 2)",
     nullptr, "1"},
};

// Every read shape over the filled tables.
const Step kReads[] = {
    {"select p.plant_id, p.plant_name, v.variety_id, v.variety_name from plant p left outer join "
     "variety v on v.plant_id = p.plant_id order by plant_name, variety_name",
     kTreeFields, "2/Bean/3/Aquadulce | 2/Bean/2/Runner | 3/Leek/-/- | 1/Pea/1/Kelvedon Wonder"},
    {"select p.plant_id, p.plant_name, v.variety_id, v.variety_name from plant p left outer join "
     "variety v on v.plant_id = p.plant_id order by p.plant_name, v.variety_name",
     kTreeFields, "2/Bean/3/Aquadulce | 2/Bean/2/Runner | 3/Leek/-/- | 1/Pea/1/Kelvedon Wonder"},
    {"select plant_name, dys_germination_start, dys_germination_end, wks_mature_start, "
     "wks_mature_end, wks_thin, wks_transplant from plant where plant_id = 2",
     kPlantFields, "Bean/5/9/8/10/0/3"},
    {"select plant_name, dys_germination_start, dys_germination_end, wks_mature_start, "
     "wks_mature_end, wks_thin, wks_transplant from plant where plant_id = 9",
     kPlantFields, ""},
    {"select plant_id, variety_name, dys_germination_start, dys_germination_end, "
     "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes from variety where "
     "variety_id = 2",
     kVarietyFields, "2/Runner/6/8/9/11/0/-1/tall; needs canes"},
    {"select v.wks_mature_start var_wks_mature_start, v.wks_mature_end var_wks_mature_end, "
     "v.wks_thin var_wks_thin, v.wks_transplant var_wks_transplant, p.wks_mature_start "
     "plt_wks_mature_start, p.wks_mature_end plt_wks_mature_end, p.wks_thin plt_wks_thin, "
     "p.wks_transplant plt_wks_transplant from variety v join plant p on p.plant_id = v.plant_id "
     "where v.variety_id = 3",
     "var_wks_mature_start;var_wks_mature_end;var_wks_thin;var_wks_transplant;"
     "plt_wks_mature_start;plt_wks_mature_end;plt_wks_thin;plt_wks_transplant",
     "0/0/0/2/8/10/0/3"},
    {"select p.wks_mature_start, p.wks_mature_end, p.wks_thin, p.wks_transplant from plant p "
     "where p.plant_id = 3",
     "wks_mature_start;wks_mature_end;wks_thin;wks_transplant", "20/30/0/6"},
    {"select plant_id, variety_id, sow_mth, sow_wk, harvest_mth, harvest_wk from activity where "
     "activity_id = 5",
     "plant_id;variety_id;sow_mth;sow_wk;harvest_mth;harvest_wk", "0/3/10/2/5/3"},
    {"select activity_type_id, colour_value from activity_type", "~activity_type_id;colour_value",
     "1/32768 | 2/16711680 | 3/255 | 4/65535"},
    // The grid: one month, a window within the year, a window over the year end.
    {"select s.mth_start, s.wk_start, s.activity_id, s.activity_type_id, s.variety_id, "
     "v.variety_name, vp.plant_name vp_plant_name, p.plant_name p_plant_name, t.sort_order from "
     "schedule s left outer join activity_type t on t.activity_type_id = s.activity_type_id left "
     "outer join variety v on v.variety_id = s.variety_id left outer join plant vp on vp.plant_id "
     "= v.plant_id left outer join plant p on p.plant_id = s.plant_id"
     " where s.mth_start = 3"
     " order by s.mth_start, s.wk_start, t.sort_order",
     kGridFields, "3/2/1/1/1/Kelvedon Wonder/Pea/-/1 | 3/3/2/2/0/-/-/Leek/2 | 3/4/4/1/0/-/-/Pea/1"},
    {"select s.mth_start, s.wk_start, s.activity_id, s.activity_type_id, s.variety_id, "
     "v.variety_name, vp.plant_name vp_plant_name, p.plant_name p_plant_name, t.sort_order from "
     "schedule s left outer join activity_type t on t.activity_type_id = s.activity_type_id left "
     "outer join variety v on v.variety_id = s.variety_id left outer join plant vp on vp.plant_id "
     "= v.plant_id left outer join plant p on p.plant_id = s.plant_id"
     " where s.mth_start >= 4 and s.mth_start <= 6"
     " order by s.mth_start, s.wk_start, t.sort_order",
     kGridFields,
     "4/3/6/1/0/-/-/Bean/1 | 5/1/3/1/2/Runner/Bean/-/1 | 5/1/3/4/2/Runner/Bean/-/3 | "
     "5/3/5/3/3/Aquadulce/Bean/-/4 | 6/1/1/3/1/Kelvedon Wonder/Pea/-/4 | 6/3/4/3/0/-/-/Pea/4 | "
     "6/4/1/3/1/Kelvedon Wonder/Pea/-/4"},
    {"select s.mth_start, s.wk_start, s.activity_id, s.activity_type_id, s.variety_id, "
     "v.variety_name, vp.plant_name vp_plant_name, p.plant_name p_plant_name, t.sort_order from "
     "schedule s left outer join activity_type t on t.activity_type_id = s.activity_type_id left "
     "outer join variety v on v.variety_id = s.variety_id left outer join plant vp on vp.plant_id "
     "= v.plant_id left outer join plant p on p.plant_id = s.plant_id"
     " where s.mth_start >= 7 or s.mth_start <= 2"
     " order by s.mth_start, s.wk_start, t.sort_order",
     kGridFields,
     "2/1/2/1/0/-/-/Leek/1 | 7/2/6/2/0/-/-/Bean/2 | 7/3/2/3/0/-/-/Leek/4 | "
     "8/2/3/3/2/Runner/Bean/-/4 | 10/2/5/1/3/Aquadulce/Bean/-/1"},
    // The activity list: a plant's activities after a variety's (no plant name), varieties by
    // name, plants by name.
    {"select a.activity_id, t.activity_type, a.variety_id, v.variety_name, p.plant_name "
     "plant_name, p2.plant_name var_plant_name, a.sow_mth, a.sow_wk, a.harvest_mth, a.harvest_wk "
     "from activity a left outer join activity_type t on t.activity_type_id = a.activity_type_id "
     "left outer join variety v on v.variety_id = a.variety_id left outer join plant p2 on "
     "p2.plant_id = v.plant_id left outer join plant p on p.plant_id = a.plant_id"
     " where a.sow_mth = 5 or a.harvest_mth = 5"
     " order by p.plant_name, p2.plant_name, v.variety_name, a.sow_mth, a.sow_wk, t.activity_type",
     kListFields, "5/Sow/3/Aquadulce/-/Bean/10/2/5/3 | 3/Sow/2/Runner/-/Bean/5/1/8/2"},
    {"select a.activity_id, t.activity_type, a.variety_id, v.variety_name, p.plant_name "
     "plant_name, p2.plant_name var_plant_name, a.sow_mth, a.sow_wk, a.harvest_mth, a.harvest_wk "
     "from activity a left outer join activity_type t on t.activity_type_id = a.activity_type_id "
     "left outer join variety v on v.variety_id = a.variety_id left outer join plant p2 on "
     "p2.plant_id = v.plant_id left outer join plant p on p.plant_id = a.plant_id"
     " where a.sow_mth = 7 or a.harvest_mth = 7"
     " order by p.plant_name, p2.plant_name, v.variety_name, a.sow_mth, a.sow_wk, t.activity_type",
     kListFields, "6/Sow/0/-/Bean/-/4/3/7/1 | 2/Sow/0/-/Leek/-/2/1/7/3"},
    {"select a.activity_id, t.activity_type, a.variety_id, v.variety_name, p.plant_name "
     "plant_name, p2.plant_name var_plant_name, a.sow_mth, a.sow_wk, a.harvest_mth, a.harvest_wk "
     "from activity a left outer join activity_type t on t.activity_type_id = a.activity_type_id "
     "left outer join variety v on v.variety_id = a.variety_id left outer join plant p2 on "
     "p2.plant_id = v.plant_id left outer join plant p on p.plant_id = a.plant_id"
     " where a.sow_mth = 3 or a.harvest_mth = 3"
     " order by p.plant_name, p2.plant_name, v.variety_name, a.sow_mth, a.sow_wk, t.activity_type",
     kListFields, "1/Sow/1/Kelvedon Wonder/-/Pea/3/2/6/1 | 4/Sow/0/-/Pea/-/3/4/6/3"},
    {"select a.activity_id, t.activity_type, a.variety_id, v.variety_name, p.plant_name "
     "plant_name, p2.plant_name var_plant_name, a.sow_mth, a.sow_wk, a.harvest_mth, a.harvest_wk "
     "from activity a left outer join activity_type t on t.activity_type_id = a.activity_type_id "
     "left outer join variety v on v.variety_id = a.variety_id left outer join plant p2 on "
     "p2.plant_id = v.plant_id left outer join plant p on p.plant_id = a.plant_id"
     " where a.sow_mth = 12 or a.harvest_mth = 12"
     " order by p.plant_name, p2.plant_name, v.variety_name, a.sow_mth, a.sow_wk, t.activity_type",
     kListFields, ""},
    // The schedule of one activity, in the order its rows were written.
    {"select mth_start, wk_start, activity_type_id from schedule where activity_id = 1",
     "mth_start;wk_start;activity_type_id", "3/2/1 | 6/1/3 | 6/4/3"},
};

// The editors' updates (an activity's schedule regenerated), then the reads they change.
const Step kChanges[] = {
    {"update plant set plant_name='Garden Pea', dys_germination_start=8, dys_germination_end=15, "
     "wks_mature_start=11, wks_mature_end=13, wks_thin=3, wks_transplant=0 where plant_id=1",
     nullptr, "1"},
    {"update variety set variety_name='Scarlet Runner', dys_germination_start=6, "
     "dys_germination_end=9, wks_mature_start=10, wks_mature_end=12, wks_thin=0, "
     "wks_transplant=4, notes='tall; needs canes' where variety_id=2",
     nullptr, "1"},
    {"update activity set sow_mth=4, sow_wk=1, harvest_mth=7, harvest_wk=2, plant_id=0, "
     "variety_id=1 where activity_id=1",
     nullptr, "1"},
    {"delete from schedule where activity_id = 1", nullptr, "3"},
    {"insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
     "wk_start) values(1, 1, 0, 1, 4, 1)",
     nullptr, "1"},
    {"insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
     "wk_start) values(1, 3, 0, 1, 7, 2)",
     nullptr, "1"},
    {"update plant set plant_name='Leek', dys_germination_start=8, dys_germination_end=12, "
     "wks_mature_start=20, wks_mature_end=30, wks_thin=0, wks_transplant=6 where plant_id=7",
     nullptr, "0"},
    {"select p.plant_id, p.plant_name, v.variety_id, v.variety_name from plant p left outer join "
     "variety v on v.plant_id = p.plant_id order by plant_name, variety_name",
     kTreeFields,
     "2/Bean/3/Aquadulce | 2/Bean/2/Scarlet Runner | 1/Garden Pea/1/Kelvedon Wonder | "
     "3/Leek/-/-"},
    {"select plant_name, dys_germination_start, dys_germination_end, wks_mature_start, "
     "wks_mature_end, wks_thin, wks_transplant from plant where plant_id = 1",
     kPlantFields, "Garden Pea/8/15/11/13/3/0"},
    {"select plant_id, variety_name, dys_germination_start, dys_germination_end, "
     "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes from variety where "
     "variety_id = 2",
     kVarietyFields, "2/Scarlet Runner/6/9/10/12/0/4/tall; needs canes"},
    {"select mth_start, wk_start, activity_type_id from schedule where activity_id = 1",
     "mth_start;wk_start;activity_type_id", "4/1/1 | 7/2/3"},
    {"select a.activity_id, t.activity_type, a.variety_id, v.variety_name, p.plant_name "
     "plant_name, p2.plant_name var_plant_name, a.sow_mth, a.sow_wk, a.harvest_mth, a.harvest_wk "
     "from activity a left outer join activity_type t on t.activity_type_id = a.activity_type_id "
     "left outer join variety v on v.variety_id = a.variety_id left outer join plant p2 on "
     "p2.plant_id = v.plant_id left outer join plant p on p.plant_id = a.plant_id"
     " where a.sow_mth = 7 or a.harvest_mth = 7"
     " order by p.plant_name, p2.plant_name, v.variety_name, a.sow_mth, a.sow_wk, t.activity_type",
     kListFields,
     "1/Sow/1/Kelvedon Wonder/-/Garden Pea/4/1/7/2 | 6/Sow/0/-/Bean/-/4/3/7/1 | "
     "2/Sow/0/-/Leek/-/2/1/7/3"},
};

// A plant with its varieties (their activities and schedule rows with them), a variety, an
// activity; a setting written again.
const Step kDeletes[] = {
    {"delete from schedule where plant_id = 2 or variety_id in (select variety_id from variety "
     "where plant_id = 2)",
     nullptr, "7"},
    {"delete from activity where plant_id = 2 or variety_id in (select variety_id from variety "
     "where plant_id = 2)",
     nullptr, "3"},
    {"delete from variety where plant_id = 2", nullptr, "2"},
    {"delete from plant where plant_id = 2", nullptr, "1"},
    {"delete from schedule where variety_id = 1", nullptr, "2"},
    {"delete from activity where variety_id = 1", nullptr, "1"},
    {"delete from variety where variety_id = 1", nullptr, "1"},
    {"delete from schedule where activity_id = 2", nullptr, "3"},
    {"delete from activity where activity_id = 2", nullptr, "1"},
    {"select count(*) key_exists from setting where setting_key='window_maximised'", "key_exists",
     "1"},
    {"update setting set setting_value='1' where setting_key='window_maximised'", nullptr, "1"},
};

// What is left, read the same before and after the file is opened again.
const Step kLeft[] = {
    {"select p.plant_id, p.plant_name, v.variety_id, v.variety_name from plant p left outer join "
     "variety v on v.plant_id = p.plant_id order by plant_name, variety_name",
     kTreeFields, "1/Garden Pea/-/- | 3/Leek/-/-"},
    {"select plant_id, variety_id, sow_mth, sow_wk, harvest_mth, harvest_wk from activity",
     "~plant_id;variety_id;sow_mth;sow_wk;harvest_mth;harvest_wk", "1/0/3/4/6/3"},
    {"select mth_start, wk_start, activity_id from schedule", "~mth_start;wk_start;activity_id",
     "3/4/4 | 6/3/4"},
    {"select plant_id, variety_name from variety", "~plant_id;variety_name", ""},
    {"select s.mth_start, s.wk_start, s.activity_id, s.activity_type_id, s.variety_id, "
     "v.variety_name, vp.plant_name vp_plant_name, p.plant_name p_plant_name, t.sort_order from "
     "schedule s left outer join activity_type t on t.activity_type_id = s.activity_type_id left "
     "outer join variety v on v.variety_id = s.variety_id left outer join plant vp on vp.plant_id "
     "= v.plant_id left outer join plant p on p.plant_id = s.plant_id"
     " where s.mth_start >= 1 and s.mth_start <= 12"
     " order by s.mth_start, s.wk_start, t.sort_order",
     kGridFields, "3/4/4/1/0/-/-/Garden Pea/1 | 6/3/4/3/0/-/-/Garden Pea/4"},
    {"select a.activity_id, t.activity_type, a.variety_id, v.variety_name, p.plant_name "
     "plant_name, p2.plant_name var_plant_name, a.sow_mth, a.sow_wk, a.harvest_mth, a.harvest_wk "
     "from activity a left outer join activity_type t on t.activity_type_id = a.activity_type_id "
     "left outer join variety v on v.variety_id = a.variety_id left outer join plant p2 on "
     "p2.plant_id = v.plant_id left outer join plant p on p.plant_id = a.plant_id"
     " where a.sow_mth = 6 or a.harvest_mth = 6"
     " order by p.plant_name, p2.plant_name, v.variety_name, a.sow_mth, a.sow_wk, t.activity_type",
     kListFields, "4/Sow/0/-/Garden Pea/-/3/4/6/3"},
    {"select setting_key, setting_value from setting where setting_key like 'window%'",
     kSettingFields,
     "window_height/480 | window_left/164 | window_maximised/1 | window_top/160 | "
     "window_width/696"},
};

// The fixture adds nothing; Run, CloseDatabase, OpenDatabase and FFile, used below, come from
// AppStatementTest.
class AppStatements : public AppStatementTest {};

// The groups run as one test because each depends on what the earlier groups left: kFill's keys
// count from 1 on the fresh file, the row counts in kChanges and kDeletes count rows written by
// kFill, and kLeft expects exactly what survives kDeletes. Running a group alone or in another
// order would change those numbers.
TEST_F(AppStatements, AScriptedSessionOnTheEncryptedFile) {
  // The settings touch only the setting table. The window_maximised value stored here as 0 is the
  // one kDeletes later sets to 1 and kLeft expects.
  for (const Step& step : kSettings) Run(step);
  // Each insert's read-back returns one row for each row then in its table, all holding the newest
  // key, so the expected text grows with the table: Leek, the third plant, expects "3 | 3 | 3".
  // The first schedule delete expects 0 because activity 1 has no schedule rows yet; the schedule
  // rows that follow are written by hand, type by type.
  for (const Step& step : kFill) Run(step);
  // Reads only: nothing here changes the tables, so kChanges starts from the rows kFill left. A
  // value with no joined row is expected as "-".
  for (const Step& step : kReads) Run(step);
  // Activity 1 moves from sow month 3 to 4: its three schedule rows are deleted (expected count 3)
  // and two new ones are written. The update of plant 7, which does not exist, expects 0 rows
  // changed.
  for (const Step& step : kChanges) Run(step);
  // The delete counts follow from kFill and kChanges. Plant 2 with its varieties 2 and 3 covers
  // activities 6 (2 schedule rows), 3 (3 rows) and 5 (2 rows), so 7 schedule rows and 3 activities
  // go, children before parents. Variety 1 then takes activity 1 with the 2 rows it got in
  // kChanges, and activity 2 goes with its 3 rows. Activity 4 of plant 1, with two schedule rows,
  // is all that stays.
  for (const Step& step : kDeletes) Run(step);
  // kLeft runs once before the close, so the identical run after reopening compares the reopened
  // file with the same expected text.
  for (const Step& step : kLeft) Run(step);

  // The file is read raw only after the store is closed, so the bytes checked are what the file
  // holds with the engine not open.
  CloseDatabase();
  // The names on the file are ciphertext.
  std::ifstream file(FFile, std::ios::binary);
  // The whole file goes into one string, read the same way SchemaScript reads the script.
  std::ostringstream bytes;
  bytes << file.rdbuf();
  // Stops the test if the file is missing or holds 4096 bytes or fewer: an empty string would make
  // every search below find nothing and pass without checking anything.
  ASSERT_GT(bytes.str().size(), 4096u);
  // A plant name written by an update, one written by an insert and a setting key, all still
  // stored. Each search must return npos, meaning the name never appears as plain bytes in the
  // file.
  for (const char* name : {"Garden Pea", "Leek", "window_maximised"})
    EXPECT_EQ(bytes.str().find(name), std::string::npos) << name;
  // The reopened file must give kLeft's rows and settings unchanged.
  OpenDatabase();
  // kLeft again, with the same expectations as before the close; the inserts that follow then draw
  // keys on the reopened file.
  for (const Step& step : kLeft) Run(step);
  // Keys go on from the last one drawn, past the deleted rows.
  Run(
      {"insert into plant(plant_name, dys_germination_start, dys_germination_end, "
       "wks_mature_start, wks_mature_end, wks_thin, wks_transplant) values('Kale', 6, 10, 30, 40, "
       "4, 0);\nselect lastautoinc(plant, plant_id) plant_id from plant",
       "plant_id", "4 | 4 | 4"});
  // Six activity keys were drawn and five were deleted, so the new activity draws 7; only
  // activities 4 and 7 exist, so the read-back has two rows. Its plant_id 4 is Kale's key, drawn
  // by the insert just above, which expects "4 | 4 | 4": plants 1 and 3 remain beside it, and the
  // freed key 2 is not drawn again.
  Run(
      {"insert into activity(sow_mth, sow_wk, harvest_mth, harvest_wk, plant_id, variety_id) "
       "values(12, 4, 2, 1, 4, 0);\nselect lastautoinc(activity, activity_id) activity_id from "
       "activity",
       "activity_id", "7 | 7"});
}

}  // namespace app_statements_test
