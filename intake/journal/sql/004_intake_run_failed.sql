-- Zorel's intake journal: whether a run ended in failure (the login, a provider or the database
-- stopped it), so that health checks can tell the last successful run from the last run.
-- Idempotent, like the first file; apply it after 001_intake_journal.sql:
--     psql -d <company database> -U qel --single-transaction -f 004_intake_run_failed.sql

select pg_advisory_xact_lock(1515147852, 0);

-- NULL on the rows of runs that ended before this column existed, and on runs still under way.
alter table zorel.intake_run add column if not exists failed boolean;

-- The last successful run of a provider, for the health check and the metrics.
create index if not exists intake_run_success
    on zorel.intake_run (provider, ended_at desc) where ended_at is not null and failed is not true;

insert into zorel.schema_version (version) values (4) on conflict (version) do nothing;
