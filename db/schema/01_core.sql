-- Operators, the operation log and the basic settings.

create table if not exists bx_manager (
    mid    serial primary key,
    mnum   varchar(5)  not null check (mnum ~ '^[A-Za-z0-9]{1,5}$'),
    mname  varchar(10) not null default '',
    mzw    varchar(50) not null default '',
    mpass  varchar(32) not null default '',
    mck1  smallint not null default 0, mck2  smallint not null default 0,
    mck3  smallint not null default 0, mck4  smallint not null default 0,
    mck5  smallint not null default 0, mck6  smallint not null default 0,
    mck7  smallint not null default 0, mck8  smallint not null default 0,
    mck9  smallint not null default 0, mck10 smallint not null default 0,
    mck11 smallint not null default 0, mck12 smallint not null default 0,
    mck13 smallint not null default 0, mck14 smallint not null default 0,
    mck15 smallint not null default 0, mck16 smallint not null default 0,
    mck17 smallint not null default 0, mck18 smallint not null default 0,
    mck19 smallint not null default 0, mck20 smallint not null default 0,
    mck21 smallint not null default 0, mck22 smallint not null default 0,
    mck23 smallint not null default 0, mck24 smallint not null default 0,
    mck25 smallint not null default 0, mck26 smallint not null default 0,
    mck27 smallint not null default 0, mck28 smallint not null default 0,
    mck29 smallint not null default 0, mck30 smallint not null default 0,
    mck31 smallint not null default 0, mck32 smallint not null default 0,
    mck33 smallint not null default 0, mck34 smallint not null default 0,
    mck35 smallint not null default 0, mck36 smallint not null default 0,
    mck37 smallint not null default 0, mck38 smallint not null default 0,
    mck39 smallint not null default 0, mck40 smallint not null default 0,
    mck41 smallint not null default 0, mck42 smallint not null default 0,
    mck43 smallint not null default 0, mck44 smallint not null default 0,
    mck45 smallint not null default 0, mck46 smallint not null default 0,
    mck47 smallint not null default 0, mck48 smallint not null default 0,
    mck49 smallint not null default 0, mck50 smallint not null default 0
);
-- Operator numbers are typed codes: one operator per number whatever its case.
create unique index if not exists bx_manager_mnum_key on bx_manager (upper(mnum));

create table if not exists wa_record (
    rid    serial primary key,
    dts    varchar(19) not null,
    mnum   varchar(5)  not null default '',
    types  varchar(20) not null default '',
    doin   varchar(20) not null default '',
    texts  text        not null default ''
);
create index if not exists wa_record_dts on wa_record (dts);

create table if not exists bx_setup (
    sid      serial primary key,
    homename varchar(100) not null default '',
    monset   integer not null default 11,
    dateset  integer not null default 0,
    bk1      integer not null default 0,
    userzt   varchar(3) not null default '',
    text1    text not null default ''
);
