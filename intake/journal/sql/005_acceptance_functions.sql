-- The journal's share of the acceptance statement, as functions: a server process keeps the
-- plans of a function's statements for as long as it lives, whatever pooler stands between it
-- and the program, where the statement itself would be planned anew for every order. The lease
-- check no longer writes a row version at every order.
--
-- Applied by another role, the program's user needs, beyond the grants of 001 and 002:
--     grant execute on function zorel.begin_acceptance(text, bigint, integer, jsonb),
--         zorel.set_ack_states(jsonb), zorel.journal_accepted(bigint, text, text, text, text,
--         text, boolean, bytea, text, jsonb, integer) to qel;
--
-- The program runs the statements one at a time: each ends with a semicolon, and none has a
-- dollar-quoted body (a function's body is a quoted string).

select pg_advisory_xact_lock(1515147852, 0);

-- Checks that the run still holds its provider's lease (raising SQLSTATE ZL001 when it does not)
-- and renews it once a quarter of its term has passed since the last renewal. Every order checks
-- it, but a new row version at every order would pile up behind any long transaction of the
-- database (a backup, a report), each renewal walking all of them: the check takes the row's
-- lock instead, which orders it with a takeover as an update would, and writes no new version.
create or replace function zorel.hold_run_lease(lease_provider text, lease_run bigint, lease_seconds integer)
returns boolean
language plpgsql
volatile
as '
declare
    last_renewed timestamptz;
begin
    select renewed_at into last_renewed
      from zorel.run_lease
     where provider = lease_provider and holder_run = lease_run
       for no key update;
    if not found then
        raise exception ''The intake run lease of % is no longer held by run %'', lease_provider, lease_run
            using errcode = ''ZL001'';
    end if;
    if last_renewed < clock_timestamp() - make_interval(secs => lease_seconds / 4.0) then
        update zorel.run_lease
           set renewed_at = clock_timestamp(),
               expires_at = clock_timestamp() + make_interval(secs => lease_seconds)
         where provider = lease_provider;
    end if;
    return true;
end';

-- Sets the acknowledge state of journal rows: a JSON array of {"id", "state", "error"}, a
-- state of null clearing it. Returns how many rows it found. Each row is found by its key: the
-- function's plan is kept for the server process's life, and one made while the journal was
-- small would otherwise read the whole journal at every order as it grows (hence no sequential
-- scan inside it).
create or replace function zorel.set_ack_states(acks jsonb)
returns integer
language plpgsql
volatile
set enable_seqscan = off
as '
declare
    ack record;
    found_rows integer;
    changed integer := 0;
begin
    for ack in select * from jsonb_to_recordset(acks) as a(id bigint, state text, error text) loop
        update zorel.intake_journal
           set ack_state = ack.state,
               ack_at = case when ack.state is null then null else now() end,
               ack_error = ack.error
         where id = ack.id;
        get diagnostics found_rows = row_count;
        changed := changed + found_rows;
    end loop;
    return changed;
end';

-- What the acceptance statement does before the order procedure runs: checks and renews the
-- run's lease when it has one (raising SQLSTATE ZL001 when the run no longer holds it), writes
-- the acknowledge states of earlier orders that were not written yet (null: none), and makes the
-- transaction's commit durable whatever the server's default (for this transaction only, so
-- that it holds through a pooler too).
create or replace function zorel.begin_acceptance(lease_provider text, lease_run bigint, lease_seconds integer,
                                                  acks jsonb)
returns boolean
language plpgsql
volatile
as '
begin
    if lease_run is not null then
        perform zorel.hold_run_lease(lease_provider, lease_run, lease_seconds);
    end if;
    if acks is not null then
        perform zorel.set_ack_states(acks);
    end if;
    if current_setting(''synchronous_commit'') not in (''on'', ''remote_apply'') then
        perform set_config(''synchronous_commit'', ''on'', true);
    end if;
    return true;
end';

-- The "accepted" row of an order the procedure took, its order date, type and number read from
-- the procedure's row (outputs, as jsonb: other types or missing columns never stop the row).
-- Returns the row's id.
create or replace function zorel.journal_accepted(entry_run bigint, entry_provider text, entry_message text,
                                                  entry_type text, entry_operator text, entry_host text,
                                                  entry_unattended boolean, entry_document bytea,
                                                  entry_md5 text, outputs jsonb, entry_generation integer)
returns bigint
language plpgsql
volatile
as '
declare
    new_id bigint;
begin
    insert into zorel.intake_journal (run_id, provider, message_id, document_type, operator_code, host_name,
                                      unattended, document, document_md5, outcome, order_date, order_type,
                                      order_number, ack_state, ack_at, generation)
    values (entry_run, entry_provider, entry_message, entry_type, entry_operator, entry_host, entry_unattended,
            entry_document, entry_md5, ''accepted'',
            case when outputs ->> ''pdatadoc'' ~ ''^\d{4}-\d{2}-\d{2}'' then left(outputs ->> ''pdatadoc'', 10)::date end,
            outputs ->> ''ptipdoc'', outputs ->> ''pnrdoc'', ''pending'', now(), entry_generation)
    returning id into new_id;
    return new_id;
end';

insert into zorel.schema_version (version) values (5) on conflict (version) do nothing;
