-- A history store of schema 1, as benchkit 0.1 made it, holding two runs: one whose folder
-- still holds its results.json (the test writes it and sets the run's folder), one whose
-- folder is gone.
CREATE TABLE machines(
  id INTEGER PRIMARY KEY, identity TEXT NOT NULL UNIQUE, hostname TEXT NOT NULL,
  cpu_model TEXT NOT NULL, logical_processors INTEGER, memory_bytes INTEGER, os TEXT NOT NULL,
  kernel TEXT NOT NULL);
CREATE TABLE builds(
  id INTEGER PRIMARY KEY, identity TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
  compiler TEXT NOT NULL, compiler_id TEXT NOT NULL, build_type TEXT NOT NULL,
  cxx_flags TEXT NOT NULL, cxx_flags_build_type TEXT NOT NULL, sanitize INTEGER NOT NULL,
  optimised INTEGER NOT NULL);
CREATE TABLE runs(
  id INTEGER PRIMARY KEY, machine_id INTEGER NOT NULL REFERENCES machines,
  build_id INTEGER NOT NULL REFERENCES builds, name TEXT NOT NULL, folder TEXT NOT NULL,
  started TEXT NOT NULL, finished TEXT NOT NULL, wall_seconds REAL,
  compiler_version TEXT NOT NULL, source_revision TEXT NOT NULL, source_dirty INTEGER NOT NULL,
  tool_version TEXT NOT NULL, build_dir TEXT NOT NULL, settings TEXT NOT NULL,
  non_standard TEXT NOT NULL, passed INTEGER NOT NULL, interrupted INTEGER NOT NULL,
  UNIQUE(machine_id, name, started));
CREATE INDEX runs_by_series ON runs(machine_id, build_id, started);
CREATE INDEX runs_by_start ON runs(started);
CREATE TABLE failures(
  run_id INTEGER NOT NULL REFERENCES runs, program TEXT NOT NULL, repetition INTEGER NOT NULL,
  check_name TEXT NOT NULL, reason TEXT NOT NULL, copies INTEGER, copy INTEGER);
CREATE INDEX failures_by_run ON failures(run_id);
CREATE TABLE warnings(
  run_id INTEGER NOT NULL REFERENCES runs, warning TEXT NOT NULL, message TEXT NOT NULL);
CREATE INDEX warnings_by_run ON warnings(run_id);
CREATE TABLE figure_names(
  id INTEGER PRIMARY KEY, program TEXT NOT NULL, figure TEXT NOT NULL, unit TEXT NOT NULL,
  UNIQUE(program, figure, unit));
CREATE TABLE figures(
  id INTEGER PRIMARY KEY, run_id INTEGER NOT NULL REFERENCES runs,
  name_id INTEGER NOT NULL REFERENCES figure_names, value REAL, n INTEGER NOT NULL,
  missing INTEGER NOT NULL, mean REAL, sd REAL, min REAL, max REAL, cv REAL, mad REAL,
  decimals INTEGER, noisy INTEGER NOT NULL, reason TEXT);
CREATE INDEX figures_by_name ON figures(name_id, run_id);
CREATE INDEX figures_by_run ON figures(run_id);
CREATE TABLE samples(
  figure_id INTEGER NOT NULL REFERENCES figures, repetition INTEGER NOT NULL, round INTEGER,
  value REAL);
CREATE INDEX samples_by_figure ON samples(figure_id);
CREATE TABLE tags(name TEXT PRIMARY KEY, run_id INTEGER NOT NULL REFERENCES runs);
PRAGMA application_id=1112229971;
PRAGMA user_version=1;
INSERT INTO machines VALUES (1, 'lab1 | Test CPU | 8 cpus | ? bytes | Debian | 1,4,2,1', 'lab1',
  'Test CPU', 8, NULL, 'Debian', '6.1');
INSERT INTO builds VALUES (1, 'release | GNU c++ | Release | -O2 |  | ', 'release', 'c++', 'GNU',
  'Release', '-O2', '', 0, 1);
INSERT INTO runs VALUES (1, 1, 1, '20261222-100000-release', '/nonexistent/20261222-100000-release',
  '2026-12-22T10:00:00+00:00', '2026-12-22T10:00:30+00:00', 30.0, '12.2', 'abc', 0, '0.1.0',
  '/tmp/builds/release', '{}', '[]', 1, 0);
INSERT INTO runs VALUES (2, 1, 1, '20261222-100100-release', 'set by the test',
  '2026-12-22T10:01:00+00:00', '2026-12-22T10:01:30+00:00', 30.0, '12.2', 'abc', 0, '0.1.0',
  '/tmp/builds/release', '{}', '[]', 0, 0);
INSERT INTO failures VALUES (2, 'dhrybench', 1, 'first', 'one', NULL, NULL);
INSERT INTO failures VALUES (2, 'dhrybench', 2, 'second', 'two', NULL, NULL);
INSERT INTO figure_names VALUES (1, 'dhrybench', 'dmips', 'DMIPS');
INSERT INTO figures VALUES (1, 2, 1, 100.5, 2, 0, 100.5, 0.7, 100, 101, 0.007, 0.5, 1, 0, NULL);
INSERT INTO samples VALUES (1, 1, NULL, 100);
INSERT INTO samples VALUES (1, 2, NULL, 101);
