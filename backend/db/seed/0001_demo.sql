-- Demo data of a new database: a platform administrator and two companies with members in
-- several roles. The accounts themselves come from users.json.
do $$
declare
  v_admin uuid := (select id from auth.users where email = 'admin@kavix.local');
  v_carla uuid := (select id from auth.users where email = 'carla@andes.local');
  v_diego uuid := (select id from auth.users where email = 'diego@andes.local');
  v_elena uuid := (select id from auth.users where email = 'elena@andes.local');
  v_felipe uuid := (select id from auth.users where email = 'felipe@andes.local');
  v_gabriela uuid := (select id from auth.users where email = 'gabriela@pacifico.local');
  v_hector uuid := (select id from auth.users where email = 'hector@pacifico.local');
  v_andes uuid;
  v_pacifico uuid;
  v_coord uuid;
begin
  insert into public.platform_admins (user_id) values (v_admin);

  -- Each company is made the way its owner would make it.
  perform set_config('request.jwt.claim.sub', v_carla::text, true);
  v_andes := public.create_organization('Andes Logística SpA', 'Andes Logística', 'andes-logistica', '76.123.456-7',
                                        'America/Santiago', 'contacto@andes.local', '+56 2 2345 6789', 'Chile');
  perform set_config('request.jwt.claim.sub', v_gabriela::text, true);
  v_pacifico := public.create_organization('Pacífico Diseño Limitada', 'Pacífico Diseño', 'pacifico-diseno', null,
                                           'America/Lima', 'hola@pacifico.local', null, 'Perú');
  perform set_config('request.jwt.claim.sub', '', true);

  insert into public.roles (org_id, name, description, rank, is_system)
  values (v_andes, 'Coordinación', 'Coordina equipos y reuniones', 60, false)
  returning id into v_coord;
  insert into public.role_permissions (role_id, permission_key, org_id)
  select v_coord, k, v_andes
  from unnest(array['members.manage', 'structure.manage', 'meetings.create', 'channels.create', 'channels.manage',
                    'calendar.org_manage']) as k;

  insert into public.memberships (user_id, org_id, role_id, status) values
    (v_diego, v_andes, v_coord, 'active'),
    (v_elena, v_andes, (select id from public.roles where org_id = v_andes and key = 'worker'), 'active'),
    (v_felipe, v_andes, (select id from public.roles where org_id = v_andes and key = 'guest'), 'active'),
    (v_hector, v_pacifico, (select id from public.roles where org_id = v_pacifico and key = 'worker'), 'active'),
    (v_diego, v_pacifico, (select id from public.roles where org_id = v_pacifico and key = 'guest'), 'active');

  -- A pending invitation for the account that still has its temporary password; its link is
  -- kavix://invite?token=demo-invitacion-andes
  insert into public.invitations (org_id, email, role_id, token_hash, invited_by)
  values (v_andes, 'nuevo@andes.local', (select id from public.roles where org_id = v_andes and key = 'worker'),
          encode(sha256(convert_to('demo-invitacion-andes', 'UTF8')), 'hex'), v_carla);

  update public.profiles set timezone = 'America/Santiago' where id in (v_admin, v_carla, v_diego, v_elena, v_felipe);
  update public.profiles set timezone = 'America/Lima' where id in (v_gabriela, v_hector);
  update public.profiles set last_org_id = v_andes where id in (v_carla, v_diego, v_elena, v_felipe);
  update public.profiles set last_org_id = v_pacifico where id in (v_gabriela, v_hector);
end $$;
