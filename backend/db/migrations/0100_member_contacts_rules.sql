-- A member's work contact is written only for their own active membership and only under that
-- membership's company. Inside the rules' subqueries every column of the contact row is named with
-- its table, so none of them is taken for the membership's column of the same name.

drop policy if exists member_contacts_write on public.member_contacts;
drop policy if exists member_contacts_update on public.member_contacts;

create policy member_contacts_write on public.member_contacts for insert to authenticated
  with check (member_contacts.user_id = auth.uid()
              and exists (select 1 from public.memberships m
                          where m.id = member_contacts.membership_id
                            and m.user_id = auth.uid()
                            and m.org_id = member_contacts.org_id
                            and m.status = 'active'));

create policy member_contacts_update on public.member_contacts for update to authenticated
  using (member_contacts.user_id = auth.uid())
  with check (member_contacts.user_id = auth.uid()
              and exists (select 1 from public.memberships m
                          where m.id = member_contacts.membership_id
                            and m.user_id = auth.uid()
                            and m.org_id = member_contacts.org_id
                            and m.status = 'active'));
