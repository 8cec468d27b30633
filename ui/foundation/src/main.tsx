import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@fontsource-variable/inter';
import './styles.css';
import { AppearanceProvider } from './appearance';
import { FeedbackProvider } from './feedback';
import { Root } from '@ui/frame/src/Root';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppearanceProvider>
      <FeedbackProvider>
        <Root />
      </FeedbackProvider>
    </AppearanceProvider>
  </StrictMode>,
);
