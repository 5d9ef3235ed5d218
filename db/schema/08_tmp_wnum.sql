-- Staging of imported reading sheets: the rows of one meter reader's
-- workbook, kept under the key of the workstation that imported them (mac)
-- from the check until they are stored as reading sheets or cleared.
--
-- The cells arrive as the workbook holds them, so the text columns take any
-- length: a long cell is refused by the check, never by the insert. tid keeps
-- the sheet's row order. cks is the check's verdict: 0 a reading of the month
-- exists or the customer came earlier in the sheet, 1 can be stored, 2 no
-- such customer, 3 refused for another reason; reason says which.
create table if not exists tmp_wnum (
    tid       bigint generated always as identity primary key,
    usernum   text not null default '',
    username  text not null default '',
    watchnum  text not null default '',
    lastdate  text not null default '',
    start_num integer not null default 0,
    end_num   integer not null default 0,
    dates     text not null default '',
    wnum      text not null default '',
    cks       integer not null default 1,
    reason    text not null default '',
    mac       text not null
);
create index if not exists tmp_wnum_mac on tmp_wnum (mac, tid);
