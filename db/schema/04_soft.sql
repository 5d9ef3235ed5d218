-- The client release the workstations update themselves from: one row at most.
-- about is the version number (four decimals, compared exactly); sizes the
-- image's length in KB, remainder dropped; digest the lowercase hexadecimal
-- MD5 of soft; signature the Ed25519 signature of version and image made with
-- the uploading administrator's secret key.
create table if not exists bx_soft (
    id        smallint     primary key default 1 check (id = 1),
    about     numeric(9,4) not null check (about >= 0),
    sizes     integer      not null,
    man       varchar(50)  not null default '',
    dts       varchar(19)  not null default '',
    isdown    smallint     not null default 0 check (isdown in (0, 1)),
    soft      bytea        not null,
    digest    char(32)     not null check (digest ~ '^[0-9a-f]{32}$'),
    signature bytea        not null check (octet_length(signature) = 64),
    check (sizes = octet_length(soft) / 1024)
);
