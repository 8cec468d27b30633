// The application's entry: the document (ui/foundation/index.html) loads this module, which puts the
// subsystems' table into the frame and mounts it.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@fontsource-variable/inter';
import '@ui/foundation/src/styles.css';
import { AppearanceProvider } from '@ui/foundation/src/appearance';
import { backend } from '@ui/foundation/src/backend/client';
import { FeedbackProvider } from '@ui/foundation/src/feedback';
import { installDragRegions } from '@ui/foundation/src/host/dragRegion';
import { Root } from '@ui/frame/src/Root';
import { sections } from './sections';

installDragRegions();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppearanceProvider>
      <FeedbackProvider>
        <Root client={backend} sections={sections} />
      </FeedbackProvider>
    </AppearanceProvider>
  </StrictMode>,
);
