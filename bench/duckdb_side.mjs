// DuckDB's side of bench_sql_exec's "lib:" lines: the same rows (PEOPLE.csv,
// CODES.csv) and the same statements (statements.tsv), as bench_sql_exec
// writes them with TABULIX_BENCH_CSV_DIR=<folder>, loaded into an in-memory
// DuckDB database with the same indexes, each statement run on 1 thread and
// on 8 (SET threads), its result materialised inside DuckDB (the rows stay in
// DuckDB's result; none is converted for JavaScript).
//
//   node bench/duckdb_side.mjs <csv folder> [node_modules folder]
//
// The node_modules folder holds @duckdb/node-api (npm install @duckdb/node-api
// in a folder of its own; nothing of the build needs it); without the argument
// DUCKDB_NODE_MODULES names it.  DUCKDB_ROUNDS (default 3) timed rounds follow
// one untimed run of each statement per thread count; DUCKDB_THREADS (default
// "1,8") lists the thread counts.  Prints one line per statement: its label as
// bench_sql_exec prints it, then per thread count the median ms and the range
// of the rounds, then the number of rows.  Without the package it says so and
// exits 0: the benchmark works without DuckDB.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

const folder = process.argv[2] ?? process.env.TABULIX_BENCH_CSV_DIR;
const modules = process.argv[3] ?? process.env.DUCKDB_NODE_MODULES ?? '';
const rounds = Math.max(1, Number.parseInt(process.env.DUCKDB_ROUNDS ?? '3', 10) || 3);
const threadCounts = (process.env.DUCKDB_THREADS ?? '1,8').split(',').map((t) => Number.parseInt(t, 10)).filter((t) => t > 0);

// The rows' types: those of the DBF fields (AMT and RATE as DOUBLE, as SQLite
// holds them in bench_sql_exec).
const kTables = [
  ['PEOPLE', 'NAME VARCHAR, AGE INTEGER, AMT DOUBLE, BORN DATE, OK BOOLEAN, CITY VARCHAR'],
  ['CODES', 'NAME VARCHAR, LABEL VARCHAR, RATE DOUBLE'],
];
const kIndexes = ['PEOPLE_AGE ON PEOPLE (AGE)', 'PEOPLE_NAME ON PEOPLE (NAME)', 'CODES_NAME ON CODES (NAME)'];

function loadDuckDB() {
  if (!modules) return null;
  try {
    return createRequire(path.join(path.resolve(modules), 'index.js'))('@duckdb/node-api');
  } catch {
    return null;
  }
}

function readStatements() {
  return fs
    .readFileSync(path.join(folder, 'statements.tsv'), 'utf8')
    .split('\n')
    .filter((line) => line.includes('\t'))
    .map((line) => {
      const tab = line.indexOf('\t');
      return { label: line.slice(0, tab), sql: line.slice(tab + 1) };
    });
}

async function loadTables(connection) {
  for (const [name, columns] of kTables) {
    const file = path.join(path.resolve(folder), `${name}.csv`).replaceAll("'", "''");
    await connection.run(`CREATE TABLE ${name} (${columns})`);
    await connection.run(`COPY ${name} FROM '${file}' (HEADER)`);
  }
  for (const index of kIndexes) await connection.run(`CREATE INDEX ${index}`);
}

// One run of `sql`: the wall time of DuckDB's materialised result and its row count.
async function timeStatement(connection, sql) {
  const start = performance.now();
  const result = await connection.run(sql);
  const ms = performance.now() - start;
  return { ms, rows: result.rowCount };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

function formatMs(ms) {
  return ms >= 100 ? ms.toFixed(0) : ms.toFixed(1);
}

async function measure(connection, statements) {
  const times = statements.map(() => threadCounts.map(() => []));
  const rows = statements.map(() => 0);
  const errors = statements.map(() => '');
  for (let round = 0; round < rounds; ++round) {
    for (const [t, threads] of threadCounts.entries()) {
      await connection.run(`SET threads = ${threads}`);
      for (const [s, { sql }] of statements.entries()) {
        if (errors[s]) continue;
        try {
          if (round === 0) await timeStatement(connection, sql);
          const run = await timeStatement(connection, sql);
          times[s][t].push(run.ms);
          rows[s] = run.rows;
        } catch (error) {
          errors[s] = String(error.message ?? error).split('\n')[0];
        }
        // Results of a million rows are freed between runs, outside the timing.
        globalThis.gc?.();
      }
    }
  }
  return { times, rows, errors };
}

function printTable(statements, { times, rows, errors }) {
  const heads = threadCounts.map((t) => `${`duckdb ${t}t ms`.padStart(14)} ${'range'.padStart(13)}`);
  console.log(`${'statement'.padEnd(36)} ${heads.join(' ')}  rows`);
  for (const [s, { label }] of statements.entries()) {
    if (errors[s]) {
      console.log(`${label.padEnd(36)} error: ${errors[s]}`);
      continue;
    }
    const cells = times[s].map((list) => {
      const range = `${formatMs(Math.min(...list))}-${formatMs(Math.max(...list))}`;
      return `${formatMs(median(list)).padStart(14)} ${range.padStart(13)}`;
    });
    console.log(`${label.padEnd(36)} ${cells.join(' ')}  ${rows[s]}`);
  }
}

async function main() {
  const duckdb = loadDuckDB();
  if (!duckdb) {
    console.log(
      `duckdb_side: @duckdb/node-api not found under "${modules}" (name a node_modules folder that holds it, ` +
        'or set DUCKDB_NODE_MODULES); no DuckDB figures.',
    );
    return 0;
  }
  if (!folder || !fs.existsSync(path.join(folder, 'statements.tsv'))) {
    console.error('duckdb_side: give the folder bench_sql_exec wrote with TABULIX_BENCH_CSV_DIR=<folder>');
    return 2;
  }
  const statements = readStatements();
  const instance = await duckdb.DuckDBInstance.create(':memory:');
  const connection = await instance.connect();
  const version = (await connection.runAndReadAll('SELECT version()')).getRows()[0][0];
  const loadStart = performance.now();
  await loadTables(connection);
  console.log(
    `DuckDB ${version}: rows of ${folder} loaded in ${formatMs(performance.now() - loadStart)} ms; ` +
      `${rounds} rounds; load ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`,
  );
  const trip = [];
  for (let i = 0; i < 20; ++i) trip.push((await timeStatement(connection, 'SELECT 1')).ms);
  console.log(`a round trip (SELECT 1) takes ${median(trip).toFixed(2)} ms, included in every figure`);
  const measured = await measure(connection, statements);
  printTable(statements, measured);
  console.log(`load after: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  connection.closeSync();
  instance.closeSync();
  return 0;
}

process.exitCode = await main();
