import { expect, test } from 'vitest';
import { PLACEHOLDER_ROUTES, withRoutes } from '.';

test('a given route takes the place of the placeholder of its path; a new path is added; the rest stay', () => {
  const profile = <h1>perfil</h1>;
  const extra = <h1>nueva</h1>;
  const routes = withRoutes([{ path: '/perfil', element: profile }], [{ path: '/otra', element: extra }]);
  const paths = routes.map((r) => r.path);
  expect(new Set(paths).size).toBe(paths.length);
  expect(paths.sort()).toEqual([...PLACEHOLDER_ROUTES.map((r) => r.path), '/otra'].sort());
  expect(routes.find((r) => r.path === '/perfil')!.element).toBe(profile);
  expect(routes.find((r) => r.path === '/chat/*')!.element).toBe(
    PLACEHOLDER_ROUTES.find((r) => r.path === '/chat/*')!.element,
  );
});
