-- Demo support requests: one of Andes Logística already answered by the staff, one of Pacífico
-- Diseño still waiting.
do $$
declare
  v_andes uuid := (select id from public.organizations where slug = 'andes-logistica');
  v_pacifico uuid := (select id from public.organizations where slug = 'pacifico-diseno');
  v_admin uuid := (select id from auth.users where email = 'admin@kavix.local');
  v_elena uuid := (select id from auth.users where email = 'elena@andes.local');
  v_hector uuid := (select id from auth.users where email = 'hector@pacifico.local');
  v_ticket uuid;
begin
  if v_andes is not null and v_elena is not null then
    insert into public.support_tickets (org_id, subject, status, priority, created_by, created_at, updated_at)
    values (v_andes, 'No puedo descargar el informe de rutas', 'in_progress', 'high', v_elena, now() - interval '2 days',
            now() - interval '1 day')
    returning id into v_ticket;
    insert into public.support_messages (ticket_id, author_id, is_staff, body, created_at) values
      (v_ticket, v_elena, false, 'Al pulsar «Descargar» en Archivos aparece un error y el archivo no baja.',
       now() - interval '2 days'),
      (v_ticket, v_admin, true, 'Hola Elena, ya lo estamos revisando. ¿Te pasa con todos los archivos o solo con ese?',
       now() - interval '1 day');
  end if;
  if v_pacifico is not null and v_hector is not null then
    insert into public.support_tickets (org_id, subject, priority, created_by, created_at, updated_at)
    values (v_pacifico, 'Quiero cambiar el logo de la empresa', 'low', v_hector, now() - interval '3 hours',
            now() - interval '3 hours')
    returning id into v_ticket;
    insert into public.support_messages (ticket_id, author_id, is_staff, body, created_at)
    values (v_ticket, v_hector, false, '¿Dónde se cambia el logo que aparece arriba a la izquierda?',
            now() - interval '3 hours');
  end if;
end $$;
