export function App() {
  return <main data-testid="app">KAVIX Vazedurur</main>;
}
