-- Failed password checks, counted per operator, so that no one who holds the
-- programs' login can try passwords one after the other: after 10 failed
-- checks within 10 minutes every check of that operator fails, the right
-- password too, until 10 minutes have passed since his last failed check
-- (db/functions/operator_auth.sql). The owner's alone: the programs' role
-- neither reads nor writes these rows (db/grants.sql).
--
-- A row is what the committed checks have recorded:
--   seen          the count of the operator's register (below) that the row
--                 has taken in
--   fails         his failed checks of the last 10 minutes, oldest first, at
--                 most 10 (the older ones no longer count)
--   locked_until  every check fails until then
--
-- Besides the row, each operator has a register: a sequence of the owner's,
-- operator_guard_<mid>, made with the operator. A sequence's value is not
-- undone by a rollback, so the register keeps the count of his failed checks
-- and the moment of the last one even when the caller's transaction rolls
-- back; a check takes in what the row missed before it answers.
create table if not exists operator_guard (
    mid          integer       primary key references bx_manager (mid) on delete cascade,
    seen         bigint        not null default 0,
    fails        timestamptz[] not null default '{}',
    locked_until timestamptz
);
