-- Outcomes for a message taken before with other content ("conflict") and for an acceptance
-- whose reply was lost with the connection ("unknown", settled by the next run from the
-- journal), and the generation of an acceptance: an operator who takes a conflicting document
-- in as a new one accepts the message id again, one generation up.
--
-- Applied as 001_intake_journal.sql is (see there): one statement at a time, each ending with a
-- semicolon, none with a dollar-quoted body; idempotent.

select pg_advisory_xact_lock(1515147852, 0);

alter table zorel.intake_journal drop constraint if exists intake_journal_outcome;

alter table zorel.intake_journal add constraint intake_journal_outcome
    check (outcome in ('accepted', 'already_accepted', 'refused', 'failed', 'deleted', 'conflict', 'unknown'));

-- 0 for a message's first acceptance; one more for each taken in again as a new document.
alter table zorel.intake_journal add column if not exists generation integer not null default 0;

-- At most one accepted row per provider, message and generation: a second acceptance of the
-- same generation, even by a run racing past the run lock, fails and rolls back with its order.
-- The index keeps its name, so that 001 applied again leaves it as it is.
drop index if exists zorel.intake_journal_accepted;

create unique index intake_journal_accepted
    on zorel.intake_journal (provider, message_id, generation) where outcome = 'accepted';

insert into zorel.schema_version (version) values (3) on conflict (version) do nothing;
