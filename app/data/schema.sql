-- The schedule application's tables. The program never creates or alters them: this script makes
-- the delivered data file (with the four activity_type rows), and the tests run it on a fresh
-- database.
--
-- Types and sizes, from the values the program stores:
--   identifiers, months (1-12), weeks (1-4), day and week counts, -1/0 markers, colours and sort
--   orders: INTEGER (32-bit signed);
--   plant_name VARCHAR(100) and variety_name VARCHAR(50): the editors' limits;
--   variety.notes MEMO: free text of any length;
--   activity_type.activity_type VARCHAR(40): a kind's name;
--   setting_key VARCHAR(40) and setting_value VARCHAR(255): window_top .. window_maximised and
--   their decimal values.
-- plant, variety and activity draw their keys (the program reads each new one back with
-- lastautoinc); activity_type keeps the fixed keys 1-4 that schedule generation writes; schedule
-- and setting rows have no key of their own. Indexes serve the key and link columns the
-- statements look rows up by, and the
-- month and week the schedule grid reads its cells by; setting_key is unique (one row per key).

create table plant (
  plant_id autoinc primary key,
  plant_name varchar(100),
  dys_germination_start integer,
  dys_germination_end integer,
  wks_mature_start integer,
  wks_mature_end integer,
  wks_thin integer,
  wks_transplant integer
);

create table variety (
  variety_id autoinc primary key,
  plant_id integer,
  variety_name varchar(50),
  dys_germination_start integer,
  dys_germination_end integer,
  wks_mature_start integer,
  wks_mature_end integer,
  wks_thin integer,
  wks_transplant integer,
  notes memo
);
create index ix_variety_plant on variety (plant_id);

create table activity (
  activity_id autoinc primary key,
  activity_type_id integer default 1,
  plant_id integer,
  variety_id integer,
  sow_mth integer,
  sow_wk integer,
  harvest_mth integer,
  harvest_wk integer
);
create index ix_activity_plant on activity (plant_id);
create index ix_activity_variety on activity (variety_id);

create table activity_type (
  activity_type_id integer primary key,
  activity_type varchar(40),
  colour_value integer,
  sort_order integer
);

create table schedule (
  activity_id integer,
  activity_type_id integer,
  plant_id integer,
  variety_id integer,
  mth_start integer,
  wk_start integer
);
create index ix_schedule_activity on schedule (activity_id);
create index ix_schedule_plant on schedule (plant_id);
create index ix_schedule_variety on schedule (variety_id);
create index ix_schedule_week on schedule (mth_start, wk_start);

create table setting (
  setting_key varchar(40),
  setting_value varchar(255)
);
create unique index ix_setting_key on setting (setting_key)
