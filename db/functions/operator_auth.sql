-- Password digests never leave the catalog: the programs' role cannot read
-- bx_manager.mpass, and asks these functions instead. Operator numbers match
-- without regard to case (the unique index is on upper(mnum)); digests match
-- exactly, and only a digest (32 lowercase hexadecimal digits) matches: an
-- operator row without a password cannot be logged in to.

-- True when operator p_mnum exists and p_digest is the digest of his password.
-- PL/pgSQL keeps the plan of its statement for the session; a SQL function
-- of this kind (security definer, never inlined) is planned again at every
-- call, which cost the login server more than the lookup itself.
create or replace function operator_login_ok(p_mnum text, p_digest text)
returns boolean
language plpgsql stable security definer
set search_path = pg_catalog, public, pg_temp
as $$
begin
    return p_digest ~ '^[0-9a-f]{32}$'
           and exists (select 1 from public.bx_manager
                       where upper(mnum) = upper(p_mnum) and mpass = p_digest);
end
$$;

-- Changes operator p_mnum's password from p_old to p_new (digests); answers
-- the number of rows changed: 0 when p_old is not his password, -1 when
-- p_mnum is not the operator bound to this session (an operator changes his
-- own password only; the operators functions reset others').
create or replace function operator_set_password(p_mnum text, p_old text, p_new text)
returns integer
language plpgsql volatile security definer
set search_path = pg_catalog, public, pg_temp
as $$
declare
    n integer;
begin
    if p_new is null or p_new !~ '^[0-9a-f]{32}$' then
        raise exception 'operator_set_password: not a digest';
    end if;
    if public.session_operator() is null or upper(public.session_operator()) <> upper(coalesce(p_mnum, '')) then
        return -1;
    end if;
    update public.bx_manager set mpass = p_new
    where mid = public.session_mid() and mpass = p_old and p_old ~ '^[0-9a-f]{32}$';
    get diagnostics n = row_count;
    return n;
end
$$;
