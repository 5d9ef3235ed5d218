-- The customer register's value ranges, kept by the catalog whatever a
-- workstation sends: household size and start reading within what the
-- dialogs offer, meter type and the two switches 0 or 1.
alter table wa_user
    add constraint wa_user_homenum_range check (homenum between 1 and 100000),
    add constraint wa_user_stnum_range check (stnum between 0 and 10000000),
    add constraint wa_user_type1_values check (type1 in (0, 1)),
    add constraint wa_user_isuse_values check (isuse in (0, 1)),
    add constraint wa_user_usbank_values check (usbank in (0, 1));
