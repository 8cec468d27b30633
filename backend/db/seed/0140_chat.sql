-- Demo conversations of Andes Logística: two public channels everyone has joined, a direct
-- conversation between Carla and Diego, and a few messages, each written the way its author would.
do $$
declare
  v_andes uuid := (select id from public.organizations where slug = 'andes-logistica');
  v_carla uuid := (select id from auth.users where email = 'carla@andes.local');
  v_diego uuid := (select id from auth.users where email = 'diego@andes.local');
  v_elena uuid := (select id from auth.users where email = 'elena@andes.local');
  v_felipe uuid := (select id from auth.users where email = 'felipe@andes.local');
  v_general uuid;
  v_rutas uuid;
  v_dm uuid;
begin
  perform set_config('request.jwt.claim.sub', v_carla::text, true);
  v_general := public.create_conversation(v_andes, 'public', 'general', array[v_diego, v_elena, v_felipe], null,
                                          'Avisos y conversación de toda la empresa');
  v_rutas := public.create_conversation(v_andes, 'public', 'proyecto-andes', array[v_diego, v_elena], null,
                                        'Rutas y entregas del proyecto Andes');
  insert into public.messages (org_id, conversation_id, sender_id, body)
  values (v_andes, v_general, v_carla, 'Bienvenidos a KAVIX. Este es el canal de toda la empresa.');
  v_dm := public.get_or_create_dm(v_andes, v_diego);
  insert into public.messages (org_id, conversation_id, sender_id, body)
  values (v_andes, v_dm, v_carla, '¿Revisamos las rutas de diciembre mañana a las 10?');

  perform set_config('request.jwt.claim.sub', v_diego::text, true);
  insert into public.messages (org_id, conversation_id, sender_id, body, mentions)
  values (v_andes, v_rutas, v_diego, '@Elena Vidal ¿puedes subir el plan de entregas actualizado?', array[v_elena]);
  insert into public.messages (org_id, conversation_id, sender_id, body)
  values (v_andes, v_dm, v_diego, 'Sí, perfecto. Llevo el resumen.');
  perform public.mark_conversation_read(v_dm);
  perform set_config('request.jwt.claim.sub', '', true);
end $$;
