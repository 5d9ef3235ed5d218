-- Office tools: each operator's sticky notes and notebook, and the address
-- book all operators share.
--
-- userid is the operator number (bx_manager.mnum) of the owner, or, in the
-- address book, of the operator who saved the contact last.

-- Sticky notes: one row per operator, the 100 note lines in order, each
-- followed by CR LF. Saved with insert ... on conflict (userid) do update.
create table if not exists oa_fastbook (
    userid varchar(5) primary key check (userid <> ''),
    texts  text       not null default ''
);

-- Notebook entries. dates is the server's day of the last save.
create table if not exists oa_remember (
    mid    serial primary key,
    dates  varchar(10) collate "C" not null
           check (dates ~ '^[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])$'),
    titlex text       not null default '',
    texts  text       not null default '',
    userid varchar(5) not null check (userid <> '')
);
-- An operator's list, newest first.
create index if not exists oa_remember_user_dates on oa_remember (userid, dates);

-- The address book. Text columns are stored trimmed; the client limits them
-- in GBK bytes, which are never fewer than the characters counted here. map
-- is a JPEG file's bytes unchanged, NULL when the contact has no photo.
create table if not exists oa_maninfo (
    mid     serial primary key,
    userid  varchar(5)   not null default '',
    names   varchar(10)  not null check (names <> ''),
    types   smallint     not null check (types in (0, 1)),
    work_on varchar(50)  not null default '',
    zw      varchar(20)  not null default '',
    worktel varchar(20)  not null default '',
    fax     varchar(20)  not null default '',
    hometel varchar(20)  not null default '',
    tel     varchar(20)  not null default '',
    www     varchar(50)  not null default '',
    mailnum varchar(10)  not null default '',
    qq      varchar(16)  not null default '',
    msn     varchar(16)  not null default '',
    email   varchar(50)  not null default '',
    home_on varchar(100) not null default '',
    map     bytea check (octet_length(map) <= 32000)
);
