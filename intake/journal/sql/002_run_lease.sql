-- The run lease: one row per provider naming the run that may take in its orders. It replaces
-- a session lock so that it holds through a connection pooler in transaction mode: it is
-- taken, renewed and released each by one autocommitted statement, and the acceptance
-- statement checks and renews it (zorel.hold_run_lease) as it commits an order, so that a
-- run whose lease was taken over cannot accept one.
--
-- Applied by another role, the program's user needs, beyond the grants of 001:
--     grant select, insert, update on zorel.run_lease to qel;
--
-- The program runs the statements one at a time: each ends with a semicolon, and none has a
-- dollar-quoted body (the function's body is a quoted string).

select pg_advisory_xact_lock(1515147852, 0);

create table if not exists zorel.run_lease (
    provider text primary key,
    -- the zorel.intake_run id of the holding run; NULL once released
    holder_run bigint,
    operator_code text,
    host_name text,
    unattended boolean not null default false,
    taken_at timestamptz not null,
    renewed_at timestamptz not null,
    -- not renewed by then, the lease may be taken over
    expires_at timestamptz not null
);

-- Renews the provider's lease for its holding run and returns true; raises SQLSTATE ZL001
-- when that run no longer holds it, failing the statement it is part of as a whole.
create or replace function zorel.hold_run_lease(lease_provider text, lease_run bigint, lease_seconds integer)
returns boolean
language plpgsql
volatile
as '
begin
    update zorel.run_lease
       set renewed_at = clock_timestamp(),
           expires_at = clock_timestamp() + make_interval(secs => lease_seconds)
     where provider = lease_provider and holder_run = lease_run;
    if not found then
        raise exception ''The intake run lease of % is no longer held by run %'', lease_provider, lease_run
            using errcode = ''ZL001'';
    end if;
    return true;
end';

-- The holder of a run is no longer told by its server process: nothing looks runs up by it.
drop index if exists zorel.intake_run_open;

insert into zorel.schema_version (version) values (2) on conflict (version) do nothing;
