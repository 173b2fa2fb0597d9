-- Zorel's intake journal in a company database: one row per attempt to take in an EDI
-- message, and one row per intake run.
--
-- The program applies this file itself at its first intake run when the database user may
-- create the schema. A database administrator may apply it beforehand; it is idempotent:
--     psql -d <company database> -U qel --single-transaction -f 001_intake_journal.sql
-- Applied by another role, the objects belong to that role and the program's user needs:
--     grant usage on schema zorel to qel;
--     grant select, insert, update on all tables in schema zorel to qel;
--     grant usage on all sequences in schema zorel to qel;
-- Without them the program takes orders in without a journal.
--
-- The program runs the statements one at a time: each ends with a semicolon, and none has a
-- dollar-quoted body.

-- Serialises concurrent first runs (key: Zorel intake, 0 = schema changes; the run locks use
-- the same class key with the provider's number).
select pg_advisory_xact_lock(1515147852, 0);

create schema if not exists zorel;

create table if not exists zorel.schema_version (
    version integer primary key,
    applied_at timestamptz not null default now()
);

create table if not exists zorel.intake_run (
    id bigserial primary key,
    provider text not null,
    operator_code text,
    host_name text,
    unattended boolean not null default false,
    backend_pid integer not null,
    started_at timestamptz not null default now(),
    ended_at timestamptz,
    messages_handled integer,
    stopped boolean
);

-- Who holds a provider's run lock: the open run of a backend.
create index if not exists intake_run_open on zorel.intake_run (backend_pid) where ended_at is null;

create table if not exists zorel.intake_journal (
    id bigserial primary key,
    run_id bigint references zorel.intake_run (id),
    provider text not null,
    message_id text not null,
    document_type text,
    received_at timestamptz not null default now(),
    operator_code text,
    host_name text,
    unattended boolean not null default false,
    -- the document exactly as received; NULL when nothing was received or once cleared
    document bytea,
    document_md5 text,
    outcome text not null
        constraint intake_journal_outcome
        check (outcome in ('accepted', 'already_accepted', 'refused', 'failed', 'deleted')),
    order_date date,
    order_type text,
    order_number text,
    error_text text,
    ack_state text
        constraint intake_journal_ack_state
        check (ack_state is null or ack_state in ('pending', 'done', 'failed')),
    ack_at timestamptz,
    ack_error text
);

-- At most one accepted row per provider and message: a second acceptance, even by a run
-- racing past the run lock, fails and rolls back with the order it would have created.
create unique index if not exists intake_journal_accepted
    on zorel.intake_journal (provider, message_id) where outcome = 'accepted';

-- A message's history, whatever its outcomes.
create index if not exists intake_journal_message
    on zorel.intake_journal (provider, message_id, received_at desc);

-- Listing by time.
create index if not exists intake_journal_time on zorel.intake_journal (received_at desc, id desc);

-- The documents still to clear when they grow old: rows leave it once cleared.
create index if not exists intake_journal_document_age
    on zorel.intake_journal (received_at) where document is not null;

insert into zorel.schema_version (version) values (1) on conflict (version) do nothing;
