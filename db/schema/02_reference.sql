-- Reference lists, the late-fee rule and the customer register.
-- Customers refer to streets, price classes and meter readers; the foreign
-- keys keep a referred row from being deleted, whatever two workstations do.

create table if not exists bx_street (
    sid    serial primary key,
    sname  varchar(100) not null default ''
);

create table if not exists bx_worker (
    wid    serial primary key,
    wnum   varchar(5)  not null unique check (wnum ~ '^[0-9]{1,5}$'),
    wname  varchar(10) not null default ''
);

create table if not exists bx_type (
    tid    serial primary key,
    tname  varchar(20) not null default '',
    tmoney numeric(14,2) not null default 0,
    tmin   integer not null default 0 check (tmin between 0 and 10000000),
    texts  text not null default ''
);

create table if not exists bx_other (
    oid    serial primary key,
    oname  varchar(20) not null default '',
    omoney numeric(14,2) not null default 0,
    otype  integer not null default 0,
    otext  text not null default '',
    isuse  smallint not null default 1
);

create table if not exists bx_znj (
    zid    serial primary key,
    zisuse smallint not null default 0,
    ztype  integer not null default 1,
    zmoney numeric(14,2) not null default 0,
    zdate  integer not null default 1
);

create table if not exists wa_user (
    uid       serial not null unique,
    usernum   varchar(15) primary key,
    username  varchar(30) not null default '',
    mynum     varchar(30) not null default '',
    homenum   integer not null default 3,
    tel       varchar(100) not null default '',
    homework  varchar(100) not null default '',
    watchnum  varchar(20) not null default '',
    stnum     integer not null default 0,
    lastnum   integer not null default 0,
    type0     integer references bx_type (tid),
    streetid  integer references bx_street (sid),
    workerid  varchar(5) references bx_worker (wnum),
    type1     smallint not null default 0,
    dates     varchar(10) not null default '',
    lastdate  varchar(10) not null default '',
    bank      varchar(50) not null default '',
    banknum   varchar(30) not null default '',
    carnum    varchar(50) not null default '',
    umoneys   numeric(14,2) not null default 0,
    isuse     smallint not null default 1,
    usbank    smallint not null default 0,
    texts     text not null default '',
    changenum integer not null default 0
);
create index if not exists wa_user_type0 on wa_user (type0);
create index if not exists wa_user_streetid on wa_user (streetid);
create index if not exists wa_user_workerid on wa_user (workerid);
create index if not exists wa_user_watchnum on wa_user (watchnum);
