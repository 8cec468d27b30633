import { Root } from '@ui/frame/src/Root';

export function App() {
  return <Root />;
}
