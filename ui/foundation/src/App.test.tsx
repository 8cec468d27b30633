import { render, screen } from '@testing-library/react';
import { expect, test } from 'vitest';
import { App } from './App';

test('the application names itself', () => {
  render(<App />);
  expect(screen.getByTestId('app')).toHaveTextContent('KAVIX Vazedurur');
});
