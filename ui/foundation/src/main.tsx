import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@fontsource-variable/inter';
import './styles.css';
import { AppearanceProvider } from './appearance';
import { FeedbackProvider } from './feedback';
import { Root } from '@ui/frame/src/Root';
import { peopleFrameSlots } from '@ui/people/src/frameSlots';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppearanceProvider>
      <FeedbackProvider>
        <Root slots={peopleFrameSlots} />
      </FeedbackProvider>
    </AppearanceProvider>
  </StrictMode>,
);
