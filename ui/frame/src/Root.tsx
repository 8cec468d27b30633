// The session, the router and the gate, inside the appearance and feedback providers of main.tsx.
export function Root() {
  return <main data-testid="app">KAVIX Vazedurur</main>;
}
