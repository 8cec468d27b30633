import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// Generous waits: these run beside heavy builds on a shared machine.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => cleanup());
