-- Requests of the public web form, for the platform console's access requests.
insert into public.access_requests (full_name, email, phone, kind, company, company_size, message, status, created_at)
values
  ('Marta Soler', 'marta@vinasur.example', '+56 9 5555 0101', 'access', 'Viña Sur', '11-50',
   'Queremos probar KAVIX con el equipo de ventas.
Somos unas 30 personas.', 'new', now() - interval '2 hours'),
  ('Tomás Ibáñez', 'tomas@example.com', null, 'contact', null, null, '¿Tienen precios para ONG?', 'new',
   now() - interval '1 day'),
  ('Lucía Fernández', 'lucia@constructora.example', '+56 2 2555 0199', 'access', 'Constructora Andina', '51-200',
   null, 'contacted', now() - interval '3 days');
