-- Demo job titles of Andes Logística and a few notifications waiting in the bell of its owner.
do $$
declare
  v_andes uuid := (select id from public.organizations where slug = 'andes-logistica');
  v_carla uuid := (select id from auth.users where email = 'carla@andes.local');
  v_diego uuid := (select id from auth.users where email = 'diego@andes.local');
  v_elena uuid := (select id from auth.users where email = 'elena@andes.local');
  v_ceo uuid;
  v_ops uuid;
  v_analyst uuid;
begin
  insert into public.job_titles (org_id, name) values (v_andes, 'Gerenta General') returning id into v_ceo;
  insert into public.job_titles (org_id, name, reports_to_id) values (v_andes, 'Jefe de Operaciones', v_ceo)
  returning id into v_ops;
  insert into public.job_titles (org_id, name, reports_to_id) values (v_andes, 'Analista de Rutas', v_ops)
  returning id into v_analyst;

  update public.memberships set job_title_id = v_ceo where org_id = v_andes and user_id = v_carla;
  update public.memberships set job_title_id = v_ops, manager_user_id = v_carla
   where org_id = v_andes and user_id = v_diego;
  update public.memberships set job_title_id = v_analyst, manager_user_id = v_diego
   where org_id = v_andes and user_id = v_elena;

  perform public.create_notification(v_carla, v_andes, 'file_shared', 'Elena Vidal compartió un archivo contigo',
                                     'Rutas de diciembre.xlsx', jsonb_build_object('file_id', gen_random_uuid()::text));
  perform public.create_notification(v_carla, v_andes, 'event_reminder', 'Reunión de coordinación en 15 minutos',
                                     null, jsonb_build_object('event_id', gen_random_uuid()::text));
end $$;
